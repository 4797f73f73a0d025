#include "toggle_dictation_held.h"

#include "features/dictation/dictation_controller.h"

// The controller is a parameter of the coroutine, so its frame keeps a reference to the end.
QCoro::Task<void> toggleDictationHeld(std::shared_ptr<DictationController> controller)
{
    co_await controller->toggleDictation();
}
