#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class DictationController;

// Runs one toggle of the controller and holds it until that toggle's work is done: the service
// registry may replace its controller in the middle of a dictation (a settings change), and
// the text must still reach the history, the clipboard and the paste.
QCoro::Task<void> toggleDictationHeld(std::shared_ptr<DictationController> controller);
