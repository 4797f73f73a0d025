#include "quil_segmented_control.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_painting.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSlideMs = 220;

QuilTextStyle segmentStyle(const QuilTheme& theme)
{
    return theme.text.labelMedium.withWeight(600).withLetterSpacing(0.1);
}

// One segment: its label, centred on one line with an ellipsis.
class Segment : public QAbstractButton {
public:
    Segment(const QuilSegment& segment, QWidget* parent) : QAbstractButton(parent)
    {
        setText(segment.label);
        setCheckable(true);
        setEnabled(!segment.disabled);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(segment.disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setAccessibleName(segment.label);
    }

protected:
    // The owner decides the selection.
    void nextCheckState() override {}

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            focusNextPrevChild(event->key() == Qt::Key_Right);
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QuilTextStyle style = segmentStyle(theme);
        QColor color = isChecked() ? theme.colors.onSurface : theme.colors.onSurfaceVariant;
        if (!isEnabled())
            color = atOpacity(color, 0.38);
        painter.setFont(style.font);
        painter.setPen(color);
        const QRect inner = rect().adjusted(theme.tokens.spaceL, 0, -theme.tokens.spaceL, 0);
        painter.drawText(inner, Qt::AlignCenter,
                         QFontMetricsF(style.font).elidedText(text(), Qt::ElideRight, inner.width()));
        if (hasFocus())
            paintQuilFocusRing(painter, rect(), theme.tokens.cornerRadius - 2, theme);
    }
};

} // namespace

QuilSegmentedControl::QuilSegmentedControl(QList<QuilSegment> segments, const QString& selected, QWidget* parent)
    : QWidget(parent), _segments(std::move(segments)), _selected(selected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (qsizetype i = 0; i < _segments.size(); ++i) {
        auto* button = new Segment(_segments[i], this);
        button->setObjectName(QStringLiteral("segment_") + _segments[i].value);
        const QString value = _segments[i].value;
        connect(button, &QAbstractButton::clicked, this, [this, value, i] {
            if (value != _selected && !_segments[i].disabled)
                Q_EMIT valueChosen(value);
        });
        _buttons.append(button);
    }
    _slide.setDuration(kSlideMs);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& x) {
        _indicatorX = x.toDouble();
        update();
    });
    _measure();
    _sync();
    _indicatorX = indicatorIndex() * _segmentWidth;
}

QAbstractButton* QuilSegmentedControl::segmentButton(int index) const
{
    return _buttons.value(index);
}

int QuilSegmentedControl::indicatorIndex() const
{
    for (qsizetype i = 0; i < _segments.size(); ++i) {
        if (_segments[i].value == _selected)
            return int(i);
    }
    return 0;
}

void QuilSegmentedControl::_measure()
{
    const QuilTheme& theme = quilTheme(this);
    const QuilTextStyle style = segmentStyle(theme);
    const QFontMetricsF metrics(style.font);
    qreal widest = 0;
    for (const QuilSegment& segment : std::as_const(_segments))
        widest = std::max(widest, metrics.horizontalAdvance(segment.label));
    _segmentWidth = int(std::ceil(widest)) + 2 * theme.tokens.spaceL;
    _segmentHeight = int(std::ceil(style.font.pixelSize() * style.lineHeight)) + 3 * theme.tokens.spaceXs;
    _place();
    updateGeometry();
}

void QuilSegmentedControl::_place()
{
    const int pad = QuilUiTokens::spaceXs;
    for (qsizetype i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setGeometry(pad + int(i) * _segmentWidth, pad, _segmentWidth, _segmentHeight);
}

void QuilSegmentedControl::_sync()
{
    for (qsizetype i = 0; i < _buttons.size(); ++i)
        _buttons[i]->setChecked(_segments[i].value == _selected);
}

void QuilSegmentedControl::setSegmentDisabled(const QString& value, bool disabled)
{
    for (qsizetype i = 0; i < _segments.size(); ++i) {
        if (_segments[i].value != value || _segments[i].disabled == disabled)
            continue;
        _segments[i].disabled = disabled;
        _buttons[i]->setEnabled(!disabled);
        _buttons[i]->setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
}

void QuilSegmentedControl::setSelected(const QString& value)
{
    if (value == _selected)
        return;
    _selected = value;
    _sync();
    const qreal target = indicatorIndex() * _segmentWidth;
    _slide.stop();
    if (!isVisible()) {
        _indicatorX = target;
        update();
        return;
    }
    _slide.setStartValue(_indicatorX);
    _slide.setEndValue(target);
    _slide.start();
}

QSize QuilSegmentedControl::sizeHint() const
{
    const int pad = QuilUiTokens::spaceXs;
    return QSize(int(_segments.size()) * _segmentWidth + 2 * pad, _segmentHeight + 2 * pad);
}

void QuilSegmentedControl::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    const qreal radius = theme.tokens.cornerRadius;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = quilRoundedShape(rect(), radius);
    painter.fillPath(shape, theme.colors.surface);
    painter.setClipPath(shape);
    const int pad = theme.tokens.spaceXs;
    const QRectF indicator(pad + _indicatorX, pad, _segmentWidth, _segmentHeight);
    // The indicator's soft shadow, then the indicator.
    painter.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(atOpacity(theme.colors.shadow, 0.22 / (i * 2)));
        painter.drawRoundedRect(indicator.translated(0, 2).adjusted(-i, -i + 1, i, i), radius, radius);
    }
    painter.setBrush(atOpacity(theme.colors.onSurface, 0.12));
    painter.drawRoundedRect(indicator, radius, radius);
    painter.setClipping(false);
    painter.setPen(QPen(atOpacity(theme.colors.outlineVariant, 0.9), theme.tokens.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void QuilSegmentedControl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        _measure();
    QWidget::changeEvent(event);
}
