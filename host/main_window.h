#pragma once

#include <QMainWindow>
#include <QString>

// The one main window. It becomes the floating status pill while overlay mode is on; only the
// overlay channel switches that.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    bool isOverlayModeEnabled() const { return _isOverlayModeEnabled; }

    // The overlay appearance (always on top on every desktop, never taking focus, no shadow,
    // translucent, and click-through when asked) or the normal window. Returns the applied
    // state as the log shows it: "isOpaque=… ignoresMouseEvents=… hasShadow=… backgroundColor=…".
    QString setOverlayMode(bool enabled, bool clickThrough);

    bool isOpaque() const;
    bool ignoresMouseEvents() const;
    bool hasShadow() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _applyFlags(Qt::WindowFlags flags);
    WId _nativeId() const;

    bool _isOverlayModeEnabled = false;
};
