#include "tray_window_handler.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "features/overlay/overlay_window_service.h"

#include <QCloseEvent>

QList<TrayMenuItem> TrayWindowHandler::menu()
{
    return {{QStringLiteral("show"), QStringLiteral("Show Quillora")},
            {QStringLiteral("settings"), QStringLiteral("Settings")},
            {QString(), QString(), true, false},
            {QStringLiteral("quit"), QStringLiteral("Quit")}};
}

TrayWindowHandler::TrayWindowHandler(Inputs inputs, QObject* parent)
    : QObject(parent), _inputs(std::move(inputs)), _window(_inputs.window)
{
    if (_inputs.tray && _inputs.tray->isAvailable()) {
        _inputs.tray->initialize(QStringLiteral("Quillora"));
        _inputs.tray->setContextMenu(menu());
        _trayShown = true;
        TrayService* tray = _inputs.tray.get();
        connect(tray, &TrayService::leftMouseDown, this, [this] {
            _endOverlay();
            _showWindow();
        });
        // The menu opens on this click; it is set again, as it was.
        connect(tray, &TrayService::rightMouseDown, this, [this] { _inputs.tray->setContextMenu(menu()); });
        connect(tray, &TrayService::menuItemClicked, this, &TrayWindowHandler::_onMenuItem);
    } else {
        devlog::write(QStringLiteral("Tray: no tray on this desktop; closing the window quits the app"));
    }
    if (_window)
        _window->installEventFilter(this);
}

TrayWindowHandler::~TrayWindowHandler()
{
    if (_trayShown)
        _inputs.tray->destroy();
    if (_window)
        _window->removeEventFilter(this);
}

void TrayWindowHandler::_onMenuItem(const QString& key)
{
    devlog::write(QStringLiteral("Tray: \"") + key + QStringLiteral("\" chosen"));
    if (key == QLatin1String("show")) {
        _endOverlay();
        _showWindow();
    } else if (key == QLatin1String("settings")) {
        _endOverlay();
        if (_inputs.openSettings)
            _inputs.openSettings();
        _showWindow();
    } else if (key == QLatin1String("quit")) {
        if (_inputs.quit)
            _inputs.quit();
    }
}

void TrayWindowHandler::_endOverlay()
{
    if (_inputs.overlay)
        runDetached(_inputs.overlay->disableOverlay(), QStringLiteral("[overlay] ending the overlay failed: "));
}

void TrayWindowHandler::_showWindow()
{
    if (!_window)
        return;
    _window->show();
    _window->raise();
    _window->activateWindow();
}

bool TrayWindowHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close) {
        if (_trayShown) {
            // The app keeps running with its icon.
            event->ignore();
            _window->hide();
        } else if (_inputs.quit) {
            _inputs.quit();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}
