#pragma once

#include "core/ui/theme/quil_theme.h"
#include "features/tray/tray_service.h"

#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The tray icon through Qt's QSystemTrayIcon: the icon is drawn from the app's own image, the
// menu opens on a right click, a left click and menu choices are passed on.
class SystemTrayService final : public TrayService {
    Q_OBJECT
public:
    explicit SystemTrayService(QObject* parent = nullptr);
    ~SystemTrayService() override;

    bool isAvailable() const override;
    void initialize(const QString& title) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void destroy() override;

    // The icon's image at the sizes trays ask for.
    static QIcon icon();
    QSystemTrayIcon* trayIcon() const { return _icon.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _items;
    const QuilTheme _theme = QuilTheme::build(QuilBrightness::dark);
};
