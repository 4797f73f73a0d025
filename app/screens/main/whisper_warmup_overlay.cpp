/*
 * Turns the state of the warm-up controller into a small banner laid over the page. Each changed
 * signal runs _sync(), which picks the message, hides the banner or leaves it alone;
 * _showMessage() then fills, places and raises it. _announced makes the ready message appear once
 * per warm-up, and _hideReady ends it. The banner is in no layout of the page, so an event filter
 * on the page keeps it in its corner.
 */
#include "whisper_warmup_overlay.h"

#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_painting.h"
#include "core/ui/theme/quil_theme.h"
#include "features/transcription/whisper_warmup_controller.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

WhisperWarmupOverlay::WhisperWarmupOverlay(std::shared_ptr<WhisperWarmupController> warmup, QWidget* page)
    : QWidget(page), _warmup(std::move(warmup))
{
    setObjectName(QStringLiteral("warmupBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QuilTheme& theme = quilTheme(page);
    _spinner = new QuilCircularWaveLoader(20, theme.colors.primary, this);
    _text = new QuilLabel(QString(), this);
    _text->setObjectName(QStringLiteral("warmupBannerText"));
    _text->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(QuilUiTokens::spaceM, QuilUiTokens::spaceS, QuilUiTokens::spaceM, QuilUiTokens::spaceS);
    row->setSpacing(QuilUiTokens::spaceS);
    row->addWidget(_spinner);
    row->addWidget(_text);

    _hideReady.setSingleShot(true);
    _hideReady.setInterval(readyShownMs);
    connect(&_hideReady, &QTimer::timeout, this, &QWidget::hide);
    page->installEventFilter(this);
    hide();
    if (_warmup)
        connect(_warmup.get(), &Observable::changed, this, &WhisperWarmupOverlay::_sync);
    // Picks up a warm-up that began before the signal was connected.
    _sync();
}

QString WhisperWarmupOverlay::message() const
{
    return isVisibleTo(parentWidget()) ? _text->text() : QString();
}

void WhisperWarmupOverlay::_sync()
{
    if (!_warmup)
        return;
    if (_warmup->isWarming()) {
        // A new warm-up: any "ready" on screen goes, and its readiness will be told again.
        _announced = false;
        // A timer left from the previous ready message would hide the loading message.
        _hideReady.stop();
        _showMessage(QStringLiteral("Model loading… Transcription unavailable."), true);
        return;
    }
    if (_warmup->isReady() && !_announced) {
        // Set before the delayed call, so another change signal in between doesn't queue the
        // message twice.
        _announced = true;
        // After the current frame, as the loading message's last paint ends.
        QTimer::singleShot(0, this, [this] {
            _showMessage(QStringLiteral("Model ready."), false);
            _hideReady.start();
        });
        return;
    }
    // A ready message still in its time stays until the timer hides it; otherwise there is nothing
    // to tell.
    if (!_hideReady.isActive())
        hide();
}

// Lifting the suppression brings back only a warm-up in progress; a ready message that fell in the
// suppressed time is not shown later.
void WhisperWarmupOverlay::setSuppressed(bool suppressed)
{
    _suppressed = suppressed;
    if (suppressed)
        hide();
    else if (_warmup && _warmup->isWarming())
        _sync();
}

void WhisperWarmupOverlay::_showMessage(const QString& message, bool busy)
{
    _text->setText(message);
    _spinner->setVisible(busy);
    setAccessibleName(message);
    if (_suppressed)
        return;
    // Comes after the text and the spinner are set, since the banner's size depends on them.
    _place();
    show();
    raise();
    QAccessibleEvent announce(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);
}

void WhisperWarmupOverlay::_place()
{
    const QSize size = sizeHint();
    // On a page 1000 wide, a banner of 300 starts at x = 1000 - 12 - 300 = 688.
    setGeometry(parentWidget()->width() - edgeGap - size.width(), edgeGap, size.width(), size.height());
}

bool WhisperWarmupOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QWidget::eventFilter(watched, event);
}

void WhisperWarmupOverlay::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    paintQuilFloatingPanel(painter, rect(), theme.colors.surfaceContainerHigh, theme);
}
