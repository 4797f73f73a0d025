#pragma once

#include "core/foundation/observable.h"

#include <memory>

class DictationController;

// Which dictation controller is the app's now. The service registry replaces the controller
// after settings changes (once a dictation under way is over); views that follow the dictation
// (the dashboard, the status pill) listen here and move to the new one. Notifies only when a
// different instance is set.
class CurrentDictationController : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    std::shared_ptr<DictationController> get() const { return _controller; }
    void set(std::shared_ptr<DictationController> controller)
    {
        if (controller == _controller)
            return;
        _controller = std::move(controller);
        notifyListeners();
    }

private:
    std::shared_ptr<DictationController> _controller;
};
