#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One entry of the tray icon's menu.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;
    bool enabled = true;
    bool operator==(const TrayMenuItem&) const = default;
};

// The app's icon in the desktop's tray (a StatusNotifier host or an XEmbed system tray): the
// way back to the window after it was closed, with a small menu. Listeners connect to its
// signals.
class TrayService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray icons at all (without a tray, a closed window could not be
    // brought back).
    virtual bool isAvailable() const = 0;
    // Shows the icon with the title as its tooltip.
    virtual void initialize(const QString& title) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
    // Removes the icon.
    virtual void destroy() = 0;

Q_SIGNALS:
    void leftMouseDown();
    void rightMouseDown();
    void menuItemClicked(const QString& key);
};
