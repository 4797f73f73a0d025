#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

// The one main window. It becomes the floating status pill while overlay mode is on; only the
// overlay channel switches that.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Whether the desktop composites windows now (a see-through window needs that).
    using CompositorCheck = std::function<bool()>;

    // By default the X11 desktop is asked.
    explicit MainWindow(QWidget* parent = nullptr, CompositorCheck compositing = {});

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
    CompositorCheck _compositing;
};
