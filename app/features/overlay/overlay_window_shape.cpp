/*
 * Keeps the mask of the top-level window in step with the overlay's visible direct children by
 * filtering their show, hide, move and resize events. Whether to cut at all is decided each time
 * the overlay is shown and holds until it hides. Every update rebuilds the whole region, and the
 * window is touched only when the result differs from the last one. Filters are installed in the
 * constructor alone, so a child added later triggers no update of its own.
 */
#include "overlay_window_shape.h"

#include "core/platform/desktop_compositor.h"
#include "core/ui/theme/quil_theme.h"
#include "features/recording/overlay_status_pill.h"

#include <QEvent>
#include <QPainterPath>

namespace {

// The outline of a rounded rectangle as a region (a polygon of its curves).
QRegion roundedRegion(const QRect& rect, qreal radius)
{
    // The region needs integer points, so the curves are flattened to a polygon and its corners
    // rounded.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

OverlayWindowShape::OverlayWindowShape(QWidget* overlay, std::shared_ptr<DesktopCompositor> compositor)
    : QObject(overlay), _overlay(overlay), _compositor(std::move(compositor))
{
    overlay->installEventFilter(this);
    for (QWidget* child : overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
}

bool OverlayWindowShape::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // The compositor must be asked before _update(), which does nothing while _cut is false.
        // Without a compositor object the window stays uncut.
        if (watched == _overlay)
            _cut = _compositor && !_compositor->isRunning();
        _update();
        break;
    case QEvent::Hide:
        if (watched == _overlay) {
            // The mask belongs to the whole window, so it has to go with the overlay; otherwise
            // whatever the window shows next would stay clipped to the pill.
            _apply(QRegion());
            _cut = false;
        } else {
            _update();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize: _update(); break;
    default: break;
    }
    // The base class returns false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}

void OverlayWindowShape::_update()
{
    if (!_overlay || !_cut || !_overlay->isVisible())
        return;
    QRegion region;
    const qreal radius = QuilUiTokens::cornerRadius;
    for (QWidget* child : _overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        // setMask() works in the window's coordinates, which differ from the overlay's when the
        // overlay does not start at the window's corner.
        const QPoint origin = child->mapTo(_overlay->window(), QPoint(0, 0));
        if (auto* pill = qobject_cast<OverlayStatusPill*>(child)) {
            const QRect card = pill->cardRect().translated(origin);
            // Half the height gives fully round ends; the cap stops a tall card from becoming an
            // oval.
            region += roundedRegion(card, std::min<qreal>(card.height() / 2.0, OverlayStatusPill::cardMaxRadius));
        } else {
            region += roundedRegion(QRect(origin, child->size()), radius);
        }
    }
    // An empty mask would show the whole window; a window with nothing to show gets a 1-pixel one.
    _apply(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void OverlayWindowShape::_apply(const QRegion& region)
{
    if (!_overlay || region == _shape)
        return;
    _shape = region;
    QWidget* window = _overlay->window();
    if (region.isEmpty())
        window->clearMask();
    else
        window->setMask(region);
}
