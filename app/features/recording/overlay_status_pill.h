#pragma once

#include "core/foundation/timers.h"
#include "core/state/dictation_state.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class PillLeading;
class PillLiveText;
class QuilLabel;

// The status pill: a rounded card over a faint blend of the accent colour, with the leading
// indicator, the state's label and, while recording, the words heard so far. While recording a
// level wave moves behind the content; while it has a label, two rings of glow ripple out
// around it. A change of state cross-fades over 180 ms, the old content rising away and the new rising
// into place, and the size follows over 220 ms.
//
// The widget keeps room around the card for the glow (a widget paints only its own
// rectangle); the card sits in the middle of it.
class OverlayStatusPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int glowRoom = 36;
    static constexpr int errorLabelMaxWidth = 240;
    // The card is a capsule up to this corner radius.
    static constexpr int cardMaxRadius = 24;

    struct Content {
        DictationState state = DictationState::idle;
        bool errorHeld = false;
        QString liveText;
        // A status of the engine shown while transcribing ("Model loading…"); empty when none.
        QString statusText;
        bool operator==(const Content&) const = default;
    };

    // timers: none means real time.
    explicit OverlayStatusPill(QWidget* parent = nullptr, std::shared_ptr<Timers> timers = nullptr);

    void setContent(const Content& content);
    void setAmplitude(double level);

    // The label for a content ("Recording", "Transcribing", …; empty when the pill shows
    // nothing).
    static QString labelFor(const Content& content);
    QString label() const;
    PillLeading* leading() const { return _leading; }
    PillLiveText* liveText() const { return _liveText; }
    // The card's rectangle inside the widget.
    QRect cardRect() const;
    bool isAnimating() const { return _frames.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize _targetSize() const;
    void _resizeTo(QSize size);
    void _placeBody();
    void _updateFrames();
    QColor _accent() const;
    void _paintGlow(QPainter& painter, const QRectF& card, qreal radius);
    void _paintWave(QPainter& painter, const QRectF& card, qreal radius);

    Content _content;
    double _level = 0;
    QWidget* _body;
    PillLeading* _leading;
    QuilLabel* _label;
    PillLiveText* _liveText;
    QSize _shownSize;
    QVariantAnimation _sizeAnimation;
    // The new state's content rises into place (0: still `kSlide` below, 1: in place).
    QVariantAnimation _enter;
    qreal _entered = 1;
    QTimer _frames;
    QElapsedTimer _clock;
};
