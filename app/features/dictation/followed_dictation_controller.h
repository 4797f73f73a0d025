#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

class CurrentDictationController;
class DictationController;

// A view's hold on the dictation controller the app has now: when the app replaces it, the
// view's connections move to the new one (attach makes them) and the view is told. Released
// with the view.
class FollowedDictationController {
public:
    using Attach = std::function<QList<QMetaObject::Connection>(DictationController& controller)>;

    // Follows the holder when given; calls onChanged after each move (not for the first one).
    FollowedDictationController(QObject* view, std::shared_ptr<CurrentDictationController> current, Attach attach,
                                std::function<void()> onChanged);
    ~FollowedDictationController();
    FollowedDictationController(const FollowedDictationController&) = delete;
    FollowedDictationController& operator=(const FollowedDictationController&) = delete;

    const std::shared_ptr<DictationController>& get() const { return _controller; }

private:
    void _follow(std::shared_ptr<DictationController> controller);
    void _detach();

    std::shared_ptr<CurrentDictationController> _current;
    Attach _attach;
    std::function<void()> _onChanged;
    std::shared_ptr<DictationController> _controller;
    QList<QMetaObject::Connection> _connections;
    QMetaObject::Connection _currentConnection;
};
