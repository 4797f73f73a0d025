#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>

class DesktopCompositor;

// Cuts the floating window to the outline of what the overlay shows (the pill's card, or the
// model-required card) when no compositing manager runs: the window cannot be see-through
// then, and everything around the pill would cover the user's app as a black box. With a
// compositor the window keeps its full shape (the glow shows around the pill). The shape
// follows the pill as it changes size; the compositor is asked again each time the overlay is
// shown.
class OverlayWindowShape : public QObject {
    Q_OBJECT
public:
    OverlayWindowShape(QWidget* overlay, std::shared_ptr<DesktopCompositor> compositor);

    // The region the window is cut to now; empty when it is not cut.
    QRegion shape() const { return _shape; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _update();
    void _apply(const QRegion& region);

    QPointer<QWidget> _overlay;
    std::shared_ptr<DesktopCompositor> _compositor;
    bool _cut = false;
    QRegion _shape;
};
