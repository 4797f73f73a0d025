/*
 * Builds the page as a stack holding the loading screen, which agrees with the initial value of
 * _screen.
 */
#include "main_page.h"

#include "features/dictation/loading_screen.h"

#include <QStackedLayout>

MainPage::MainPage(QWidget* parent) : QWidget(parent), _stack(new QStackedLayout(this))
{
    auto* loading = new LoadingScreen(this);
    loading->setObjectName(QStringLiteral("loadingScreen"));
    _stack->addWidget(loading);
    _stack->setCurrentWidget(loading);
}
