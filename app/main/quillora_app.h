#pragma once

#include <QWidget>

class MainPage;
class QStackedLayout;

// The root view: the application's look, and its home page. When start-up fails, it shows
// what went wrong instead of a page that cannot work.
class QuilloraApp : public QWidget {
    Q_OBJECT
public:
    explicit QuilloraApp(QWidget* parent = nullptr);

    MainPage* mainPage() const { return _mainPage; }
    void showStartupFailure(const QString& message);

private:
    QStackedLayout* _stack;
    MainPage* _mainPage;
};
