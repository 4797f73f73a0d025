#include "system_tray_service.h"

#include "core/ui/theme/quil_theme.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

SystemTrayService::SystemTrayService(QObject* parent) : TrayService(parent) {}

SystemTrayService::~SystemTrayService() = default;

bool SystemTrayService::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon SystemTrayService::icon()
{
    // Drawn here at each size rather than left to an icon plugin that may be missing.
    QSvgRenderer renderer(QStringLiteral(":/assets/icons/tray_icon.svg"));
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void SystemTrayService::initialize(const QString& title)
{
    if (!_icon) {
        _icon = std::make_unique<QSystemTrayIcon>(icon());
        connect(_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT leftMouseDown();
            else if (reason == QSystemTrayIcon::Context)
                Q_EMIT rightMouseDown();
        });
    }
    _icon->setToolTip(title);
    _icon->show();
}

void SystemTrayService::setContextMenu(const QList<TrayMenuItem>& items)
{
    // The same menu again keeps the one that may be opening right now.
    if (!_icon || (_menu && items == _items))
        return;
    _items = items;
    auto menu = std::make_unique<QMenu>();
    // In the app's colours and type rather than the desktop style's default.
    menu->setPalette(_theme.palette());
    menu->setFont(_theme.text.bodyMedium.font);
    for (const TrayMenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setObjectName(item.key);
        action->setEnabled(item.enabled);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
    _icon->setContextMenu(menu.get());
    // The menu on screen (a right click sets it again while it opens) goes once it is replaced.
    if (_menu)
        _menu.release()->deleteLater();
    _menu = std::move(menu);
}

void SystemTrayService::destroy()
{
    if (_icon)
        _icon->hide();
    _icon.reset();
    _items.clear();
    if (_menu)
        _menu.release()->deleteLater();
}
