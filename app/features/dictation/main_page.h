#pragma once

#include <QWidget>

class QStackedLayout;

// The one page of the main window. It decides which screen the window shows; until the first
// decision that is the loading screen.
class MainPage : public QWidget {
    Q_OBJECT
public:
    enum class _Screen { loading, setup, authSignIn, authSignUp, main };

    explicit MainPage(QWidget* parent = nullptr);

    _Screen screen() const { return _screen; }

private:
    _Screen _screen = _Screen::loading;
    QStackedLayout* _stack;
};
