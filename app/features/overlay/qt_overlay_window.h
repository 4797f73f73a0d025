#pragma once

#include "features/overlay/overlay_window.h"

#include <QPointer>
#include <QWidget>

// The overlay's window operations on a Qt top-level window. Flags change together, while the
// window is hidden where possible (a flag change re-creates the native window).
class QtOverlayWindow final : public OverlayWindow {
public:
    explicit QtOverlayWindow(QWidget* window);

    bool isVisible() const override;
    QRect bounds() const override;
    void setBounds(const QRect& bounds) override;
    void hide() override;
    void showInactive() override;
    void move(const QPoint& topLeft) override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    void applyOverlayForm(const QSize& size) override;
    void applyNormalForm(const QSize& minimum, const QSize& maximum) override;

private:
    void _setFlags(Qt::WindowFlags flags);

    QPointer<QWidget> _window;
};
