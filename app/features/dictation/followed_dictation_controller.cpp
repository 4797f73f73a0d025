/*
 * Keeps a view's signal connections on whichever dictation controller the holder has now. Each
 * changed() of the holder runs _follow, which drops the old connections, takes shared ownership of
 * the new controller and lets attach connect to it; then onChanged runs. Without a holder, get()
 * stays null and nothing is connected.
 */
#include "followed_dictation_controller.h"

#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"

FollowedDictationController::FollowedDictationController(QObject* view,
                                                         std::shared_ptr<CurrentDictationController> current,
                                                         Attach attach, std::function<void()> onChanged)
    : _current(std::move(current)), _attach(std::move(attach)), _onChanged(std::move(onChanged))
{
    if (!_current)
        return;
    _currentConnection = QObject::connect(_current.get(), &Observable::changed, view, [this] {
        _follow(_current->get());
        if (_onChanged)
            _onChanged();
    });
    _follow(_current->get());
}

FollowedDictationController::~FollowedDictationController()
{
    QObject::disconnect(_currentConnection);
    _detach();
}

void FollowedDictationController::_detach()
{
    for (const auto& connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _connections.clear();
}

void FollowedDictationController::_follow(std::shared_ptr<DictationController> controller)
{
    if (controller == _controller)
        return;
    // The old connections go while _controller still keeps the old controller alive. An empty
    // attach leaves the list empty.
    _detach();
    _controller = std::move(controller);
    if (_controller && _attach)
        _connections = _attach(*_controller);
}
