#pragma once

#include <QObject>

// An object whose listeners re-read what they need after each change. Listeners connect to
// changed(); it carries no arguments.
class Observable : public QObject {
    Q_OBJECT
public:
    explicit Observable(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void changed();

protected:
    void notifyListeners() { Q_EMIT changed(); }
};
