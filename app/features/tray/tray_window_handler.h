#pragma once

#include "features/tray/tray_service.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class OverlayWindowService;

// What the tray icon and the window's close button do: the icon and its menu ("Show Quillora",
// "Settings", "Quit") bring the window back (ending a pill on screen first), open the settings
// or quit; closing the window only hides it while the icon is there to bring it back. On a
// desktop without a tray, closing the window quits, as nothing could bring it back.
class TrayWindowHandler : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<TrayService> tray;
        // None when the app has no pill window.
        std::shared_ptr<OverlayWindowService> overlay;
        QWidget* window = nullptr;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    static QList<TrayMenuItem> menu();

    explicit TrayWindowHandler(Inputs inputs, QObject* parent = nullptr);
    ~TrayWindowHandler() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _onMenuItem(const QString& key);
    void _endOverlay();
    void _showWindow();

    Inputs _inputs;
    QPointer<QWidget> _window;
    bool _trayShown = false;
};
