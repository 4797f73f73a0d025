/*
 * Lays out, sizes, animates and paints the pill. setContent() is the hub: it begins the cross-fade
 * while the old content is still in the child views, then updates those views, measures the new
 * size and decides whether frames must run. One animation walks _shownSize to the target and
 * resizes the widget; another walks _entered and shifts the body. The frame timer merely asks for
 * repaints: glow and wave take their phase from _clock, so late frames cost smoothness but not
 * speed.
 */
#include "overlay_status_pill.h"

#include "core/ui/components/quil_cross_fade.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/theme/quil_theme.h"
#include "features/recording/pill_leading.h"
#include "features/recording/pill_live_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 10;
constexpr int kGap = 10;
constexpr int kSwitchMs = 180;
constexpr int kResizeMs = 220;
constexpr int kFrameMs = 33;
constexpr int kGlowLoopMs = 1400;
constexpr int kWaveLoopMs = 2000;
constexpr qreal kGlowGrowth = 34;
constexpr qreal kSlide = 6;

// Fast at first and slow at the end: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
qreal easeOutCubic(qreal p)
{
    const qreal q = 1 - p;
    return 1 - q * q * q;
}

// A rounded outline grown outward by a distance.
QPainterPath grownOutline(const QRectF& card, qreal radius, qreal by)
{
    QPainterPath path;
    // The corner radius grows by the same distance, which keeps the ring parallel to the card's
    // edge.
    path.addRoundedRect(card.adjusted(-by, -by, by, by), radius + by, radius + by);
    return path;
}

// A soft stroke: a few strokes of decreasing width and rising opacity in place of a blur.
void softStroke(QPainter& painter, const QPainterPath& path, const QColor& color, qreal width, qreal blur)
{
    const qreal alpha = color.alphaF();
    static constexpr qreal kSpread[] = {1.0, 0.55, 0.2};
    static constexpr qreal kShare[] = {0.3, 0.35, 0.35};
    // The widest stroke comes first and the narrower ones lie on top, so opacity builds up towards
    // the middle. Width 8 with blur 16 gives strokes 24, 16.8 and 11.2 wide.
    for (int i = 0; i < 3; ++i) {
        painter.setPen(QPen(atOpacity(color, alpha * kShare[i]), width + blur * kSpread[i], Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.drawPath(path);
    }
}

} // namespace

OverlayStatusPill::OverlayStatusPill(QWidget* parent, std::shared_ptr<Timers> timers) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusPill"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("pillBody"));
    _leading = new PillLeading(_body, std::move(timers));
    _label = new QuilLabel(QString(), _body);
    _label->setObjectName(QStringLiteral("pillLabel"));
    _label->setTextStyle([](const QuilTheme& t) { return t.text.titleSmall.withWeight(700); });
    _label->setMinimumWidth(0);
    _liveText = new PillLiveText(_body);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(_label);
    texts->addWidget(_liveText);
    auto* row = new QHBoxLayout(_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    row->addWidget(_leading, 0, Qt::AlignTop);
    row->addLayout(texts, 1);

    _sizeAnimation.setDuration(kResizeMs);
    _sizeAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_sizeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shownSize = value.toSize();
        // sizeHint() returns _shownSize, so a surrounding layout has to be told about each step of
        // the animation.
        updateGeometry();
        resize(_shownSize);
    });
    _enter.setStartValue(0.0);
    _enter.setEndValue(1.0);
    _enter.setDuration(kSwitchMs);
    _enter.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_enter, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _entered = value.toReal();
        _placeBody();
    });
    _frames.setInterval(kFrameMs);
    connect(&_frames, &QTimer::timeout, this, [this] {
        // The timer stops itself once the window cannot be seen; a later showEvent() or
        // setContent() starts it again through _updateFrames().
        if (!window()->isVisible() || window()->isMinimized()) {
            _frames.stop();
            return;
        }
        update();
    });
    setContent(Content());
    _shownSize = _targetSize();
}

QString OverlayStatusPill::labelFor(const Content& content)
{
    switch (content.state) {
    case DictationState::recording: return QStringLiteral("Recording");
    case DictationState::transcribing:
        return content.statusText.isEmpty() ? QStringLiteral("Transcribing") : content.statusText;
    case DictationState::cleaning: return QStringLiteral("Processing");
    case DictationState::error: return QStringLiteral("Error");
    default: return QString();
    }
}

QString OverlayStatusPill::label() const
{
    return _label->text();
}

void OverlayStatusPill::setContent(const Content& content)
{
    // Comparing labels as well catches a new engine status within the transcribing state. A change
    // of live text alone does not fade.
    const bool stateChanged = content.state != _content.state || labelFor(content) != labelFor(_content);
    // This must come before the child views are updated, while they still hold the old content. A
    // hidden or empty pill has nothing to fade from and switches at once.
    if (stateChanged && isVisible() && !_label->text().isEmpty()
        && QuilCrossFade::begin(_body, kSwitchMs, {.slide = kSlide, .survivesResize = true})) {
        // start() does nothing on a running animation, so it is stopped first to rise again from
        // 0.
        _enter.stop();
        _enter.start();
    }
    // Stored before the accent is set below, because _accent() reads the state from _content.
    _content = content;

    using V = PillLeading::Variant;
    V variant = V::none;
    switch (content.state) {
    case DictationState::recording: variant = V::recording; break;
    case DictationState::transcribing: variant = content.statusText.isEmpty() ? V::bars : V::spinner; break;
    case DictationState::cleaning: variant = V::spinner; break;
    case DictationState::error: variant = V::error; break;
    default: break;
    }
    _leading->setVariant(variant);
    _leading->setAccent(_accent());
    // The error state has its own icon, so the badge marks a held error in the other states.
    _leading->setBadge(content.errorHeld && content.state != DictationState::error);

    const QString label = labelFor(content);
    _label->setText(label);
    // _targetSize() reads this limit back, so a long error text cannot widen the pill beyond it.
    _label->setMaximumWidth(content.state == DictationState::error ? errorLabelMaxWidth : QWIDGETSIZE_MAX);
    _liveText->setText(content.state == DictationState::recording ? content.liveText : QString());
    _liveText->setVisible(content.state == DictationState::recording && !content.liveText.isEmpty());
    setAccessibleName(label);
    setAccessibleDescription(_liveText->isVisible() ? _liveText->text() : QString());

    // Measured after the views have their new texts and visibility, since the target size comes
    // from their hints.
    _resizeTo(_targetSize());
    _updateFrames();
    update();
}

void OverlayStatusPill::setAmplitude(double level)
{
    // No repaint is requested here: while frames run, the next tick draws the wave with the new
    // level.
    _level = level;
    _leading->setLevel(level);
}

QSize OverlayStatusPill::_targetSize() const
{
    // From the views' own hints: the body's layout keeps its last answer until it runs again.
    const QSize leading = _leading->sizeHint();
    QSize label = _label->sizeHint();
    // The hint can exceed the maximum width, so the cap is applied by hand.
    label.setWidth(std::min(label.width(), _label->maximumWidth()));
    int textWidth = label.width();
    int textHeight = label.height();
    // isHidden() reports the view's own flag, whereas isVisible() would also be false whenever the
    // pill itself is hidden, and the live text would then be left out of the size.
    if (!_liveText->isHidden()) {
        const QSize live = _liveText->sizeHint();
        textWidth = std::max(textWidth, live.width());
        // The 2 matches the spacing of the text column set in the constructor; change both
        // together.
        textHeight += 2 + live.height();
    }
    const QSize body(leading.width() + kGap + textWidth, std::max(leading.height(), textHeight));
    // With a 20 x 20 indicator and a 100 x 20 label the body is 130 x 20, and the widget 130 + 2 *
    // 52 = 234 wide and 20 + 2 * 46 = 112 high.
    return QSize(body.width() + 2 * (kPadX + glowRoom), body.height() + 2 * (kPadY + glowRoom));
}

void OverlayStatusPill::_resizeTo(QSize size)
{
    _sizeAnimation.stop();
    // An unseen pill takes its size directly, so it does not appear in the middle of a resize.
    if (!isVisible() || _shownSize.isEmpty()) {
        _shownSize = size;
        updateGeometry();
        resize(size);
        return;
    }
    // Starting from the size on screen lets a change during a running resize go on from there
    // without a jump.
    _sizeAnimation.setStartValue(_shownSize);
    _sizeAnimation.setEndValue(size);
    _sizeAnimation.start();
}

QSize OverlayStatusPill::sizeHint() const
{
    return _shownSize;
}

QRect OverlayStatusPill::cardRect() const
{
    return rect().marginsRemoved(QMargins(glowRoom, glowRoom, glowRoom, glowRoom));
}

void OverlayStatusPill::resizeEvent(QResizeEvent* event)
{
    _placeBody();
    QWidget::resizeEvent(event);
}

void OverlayStatusPill::_placeBody()
{
    const QRect inside = cardRect().marginsRemoved(QMargins(kPadX, kPadY, kPadX, kPadY));
    // With _entered at 0 the body sits 6 px low, which still leaves 4 px of the bottom padding; at
    // 1 it is in place.
    _body->setGeometry(inside.translated(0, qRound(kSlide * (1 - _entered))));
}

void OverlayStatusPill::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _updateFrames();
}

void OverlayStatusPill::hideEvent(QHideEvent* event)
{
    _frames.stop();
    _enter.stop();
    // A stopped animation would leave the body partly lowered, so it is put in place for the next
    // show.
    _entered = 1;
    _placeBody();
    QWidget::hideEvent(event);
}

void OverlayStatusPill::_updateFrames()
{
    // The glow moves while there is a label, the wave while recording; nothing moves unseen.
    const bool moving = isVisible() && !_label->text().isEmpty();
    // The clock restarts just when the timer was idle, so content changes during a running glow do
    // not make it jump back.
    if (moving && !_frames.isActive()) {
        _clock.restart();
        _frames.start();
    } else if (!moving) {
        _frames.stop();
    }
}

QColor OverlayStatusPill::_accent() const
{
    const QuilColorScheme& c = quilTheme(this).colors;
    return _content.state == DictationState::recording || _content.state == DictationState::error ? c.error : c.primary;
}

void OverlayStatusPill::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    const QColor accent = _accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is centred on its path; the half-pixel inset keeps a line up to 1 px wide within
    // cardRect().
    const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A card 40 px high gets radius 20, a full capsule; one 60 px high stops at 24.
    const qreal radius = std::min<qreal>(card.height() / 2, cardMaxRadius);

    if (!_label->text().isEmpty())
        _paintGlow(painter, card, radius);

    // Two soft shadows under the card, one of them in the accent colour.
    painter.setPen(Qt::NoPen);
    // The layers grow by 10, 7.5, 5 and 2.5 px and overlap, so the shadow is densest next to the
    // card. The dark one is shifted down by 4 px, the accent one is centred.
    for (int i = 4; i >= 1; --i) {
        const qreal grow = 2.5 * i;
        painter.setBrush(atOpacity(theme.colors.shadow, 0.07));
        painter.drawRoundedRect(card.adjusted(-grow, -grow + 4, grow, grow + 4), radius + grow, radius + grow);
        painter.setBrush(atOpacity(accent, 0.025));
        painter.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }

    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, theme.colors.surface);
    fill.setColorAt(1, lerpColor(theme.colors.surface, accent, 0.04));
    painter.setBrush(fill);
    painter.setPen(QPen(theme.colors.outline, theme.tokens.borderWidth));
    painter.drawRoundedRect(card, radius, radius);

    // Drawn after the fill, which would otherwise cover it; the child views paint above both.
    if (_content.state == DictationState::recording)
        _paintWave(painter, card, radius);
}

void OverlayStatusPill::_paintGlow(QPainter& painter, const QRectF& card, qreal radius)
{
    const QColor accent = _accent();
    const qreal t = _frames.isActive() ? qreal(_clock.elapsed() % kGlowLoopMs) / kGlowLoopMs : 0.0;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // The rings run half a loop apart: at t = 0.7 they stand at 0.7 and 0.2, so one is under way
    // when the other starts over.
    for (const qreal p : {t, std::fmod(t + 0.5, 1.0)}) {
        const qreal e = easeOutCubic(p);
        // A ring has faded to nothing by the end of its loop, which hides its jump back to the
        // card's edge.
        const qreal fade = std::clamp(1.0 - p, 0.0, 1.0);
        const QPainterPath outline = grownOutline(card, radius, kGlowGrowth * e);
        // The stroke thins from 8 to 1.6 as the ring spreads.
        softStroke(painter, outline, atOpacity(accent, 0.15 * fade), 8 - 6.4 * e, 16);
        softStroke(painter, outline, atOpacity(accent, 0.22 * fade), 1.8, 6);
    }
    painter.restore();
}

void OverlayStatusPill::_paintWave(QPainter& painter, const QRectF& card, qreal radius)
{
    const qreal t = _frames.isActive() ? qreal(_clock.elapsed() % kWaveLoopMs) / kWaveLoopMs : 0.0;
    const qreal h = card.height();
    // On a card 40 px high, level 0.1 gives 15 px, while 0.2 would give 30 and is held at 20.
    const qreal amplitude = std::clamp(_level * 150, 0.0, h / 2);
    const qreal pi = std::numbers::pi;
    QPainterPath wave;
    for (qreal x = 0; x <= card.width(); x += 2) {
        // Over one loop the phases advance by two and four whole turns, so the wave repeats
        // without a seam. Their opposite signs make the two sines travel in opposite directions.
        const qreal y =
            h / 2 + amplitude * std::sin(0.05 * x + 4 * pi * t) + 0.4 * amplitude * std::sin(0.1 * x - 8 * pi * t);
        const QPointF point(card.left() + x, card.top() + y);
        if (x == 0)
            wave.moveTo(point);
        else
            wave.lineTo(point);
    }
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(card, radius, radius);
    // Together the sines can reach up to 1.4 times the amplitude, past the card's edge at the cap,
    // so the wave is clipped to the card.
    painter.setClipPath(clip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(atOpacity(_accent(), 0.15), 1.5));
    painter.drawPath(wave);
    painter.restore();
}
