#include "quil_cross_fade.h"

#include <QEvent>
#include <QPainter>

namespace {
const char* const kFadeName = "quilCrossFade";
}

QuilCrossFade* QuilCrossFade::begin(QWidget* host, int durationMs)
{
    return begin(host, durationMs, Motion{});
}

QuilCrossFade* QuilCrossFade::begin(QWidget* host, int durationMs, Motion motion)
{
    if (!host->isVisible() || host->size().isEmpty())
        return nullptr;
    // The picture includes a fade still running, so a second change fades from what the user
    // sees, not from the look before the first.
    QPixmap picture = host->grab();
    for (auto* running : host->findChildren<QuilCrossFade*>(QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly))
        delete running;
    return new QuilCrossFade(host, std::move(picture), durationMs, motion);
}

QuilCrossFade::QuilCrossFade(QWidget* host, QPixmap picture, int durationMs, Motion motion)
    : QWidget(host), _picture(std::move(picture)), _motion(motion)
{
    setObjectName(QString::fromLatin1(kFadeName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);

    _animation.setStartValue(1.0);
    _animation.setEndValue(0.0);
    _animation.setDuration(durationMs);
    _animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _opacity = value.toReal();
        update();
    });
    connect(&_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    raise();
    show();
    _animation.start();
}

void QuilCrossFade::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(_opacity);
    // Rising as it fades: slowly at first, like something leaving.
    const qreal progress = 1 - _opacity;
    const QPointF offset(0, -_motion.slide * progress * progress);
    painter.drawPixmap(QRectF(QPointF(rect().topLeft()) + offset, QSizeF(size())), _picture, _picture.rect());
}

bool QuilCrossFade::eventFilter(QObject* watched, QEvent* event)
{
    // A resized or hidden host ends the fade: the old picture no longer fits what lies below.
    if (watched == parent()
        && ((event->type() == QEvent::Resize && !_motion.survivesResize) || event->type() == QEvent::Hide))
        deleteLater();
    return QWidget::eventFilter(watched, event);
}
