/*
 * Turns the state of the current dictation controller, the held error and the warm-up state into
 * one of three views: the status pill, the card asking for a model, or nothing. The controller,
 * the warm-up and the error timer all report to _sync(), which works out the whole view again from
 * their present state. Only the amplitude bypasses it and goes straight to the pill.
 * FollowedDictationController supplies the connections for whichever controller is current, and a
 * change of controller drops the held error.
 */
#include "recording_overlay.h"

#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/theme/quil_theme.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/dictation/followed_dictation_controller.h"
#include "features/recording/overlay_status_pill.h"
#include "features/transcription/whisper_warmup_controller.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

// An error-coloured card with an error icon and "Please select a model.".
class ModelRequiredCard : public QWidget {
public:
    // The fixed size policy keeps the card at its size hint, so the layout cannot stretch it
    // across the dashboard.
    explicit ModelRequiredCard(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("modelRequired"));
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QuilTheme& theme = quilTheme(parent);
        auto* icon = new QuilIconView(QuilIcon::alertCircleOutline, 18, theme.colors.onError, this);
        auto* text = new QuilLabel(QStringLiteral("Please select a model."), this);
        text->setObjectName(QStringLiteral("modelRequiredText"));
        // The text style is a function of the theme, whereas the icon colour above is read once
        // when the card is made.
        text->setTextStyle(
            [](const QuilTheme& t) { return t.text.titleSmall.withWeight(700).withColor(t.colors.onError); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(QuilUiTokens::spaceL, QuilUiTokens::spaceM, QuilUiTokens::spaceL, QuilUiTokens::spaceM);
        row->setSpacing(QuilUiTokens::spaceS);
        row->addWidget(icon);
        row->addWidget(text);
        setAccessibleName(text->text());
    }

protected:
    // The widget's own background is translucent, so this rounded rectangle is the only fill
    // behind the icon and text. The theme is read at each paint.
    void paintEvent(QPaintEvent*) override
    {
        const QuilTheme& theme = quilTheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.error);
        painter.drawRoundedRect(rect(), theme.tokens.cornerRadius, theme.tokens.cornerRadius);
    }
};

// Inline, the card (not the glow room around it) sits 16 from the left edge and 10 from the top.
constexpr int kInlineInsetX = 16;
constexpr int kInlineInsetY = 10;
// Compact, the pill stays 56 from the window's edges; the glow may reach into that margin.
constexpr int kCompactInset = 56;

} // namespace

RecordingOverlay::RecordingOverlay(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(_inputs.compact ? QStringLiteral("recordingOverlayCompact") : QStringLiteral("recordingOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Settled before the pill and the error timer are made, since both use these timers.
    if (!_inputs.timers)
        _inputs.timers = Timers::real();
    _pill = new OverlayStatusPill(this, _inputs.timers);
    _modelRequired = new ModelRequiredCard(this);
    _modelRequired->hide();

    auto* layout = new QHBoxLayout(this);
    if (_inputs.compact) {
        // The pill carries its glow room inside its own bounds, so that room is taken off the
        // margin. If it were 12, the margin would be 56 - 12 = 44; a glow wider than the inset
        // gives 0, not a negative margin.
        const int margin = std::max(0, kCompactInset - OverlayStatusPill::glowRoom);
        layout->setContentsMargins(margin, margin, margin, margin);
        layout->addWidget(_pill, 0, Qt::AlignCenter);
        layout->addWidget(_modelRequired, 0, Qt::AlignCenter);
        // The compact window takes no mouse input; events pass through it and its children.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        const int x = std::max(0, kInlineInsetX - OverlayStatusPill::glowRoom);
        const int y = std::max(0, kInlineInsetY - OverlayStatusPill::glowRoom);
        layout->setContentsMargins(x, y, x, y);
        layout->addWidget(_pill, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(_modelRequired, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addStretch(1);
    }

    // Made before the followed controller, whose change callback stops this timer.
    _clearError = _inputs.timers->oneShot(std::chrono::milliseconds(errorHoldMs), [this] {
        _errorMessage.reset();
        _sync();
    });
    // Both modelMissing() and isWarming() feed the view, so a warm-up change needs a new pass even
    // when the dictation state stays the same.
    if (_inputs.warmup)
        connect(_inputs.warmup.get(), &Observable::changed, this, &RecordingOverlay::_sync);
    _controller = std::make_unique<FollowedDictationController>(
        this, _inputs.controller,
        [this](DictationController& controller) {
            return QList<QMetaObject::Connection>{
                connect(&controller, &Observable::changed, this, &RecordingOverlay::_sync),
                connect(&controller, &DictationController::errorEvent, this, &RecordingOverlay::_onError),
                connect(&controller, &DictationController::amplitudeChanged, _pill, &OverlayStatusPill::setAmplitude)};
        },
        [this] {
            // A new controller starts without the old one's error.
            _errorMessage.reset();
            // Otherwise the old controller's hold would still run out later, during the new
            // controller's dictation.
            _clearError->stop();
            _sync();
        });
    _sync();
}

// Defined here because the header only forward-declares FollowedDictationController, and the
// unique_ptr needs the full type to delete it.
RecordingOverlay::~RecordingOverlay() = default;

// The message is kept in whatever state it arrives; shownState() decides how it appears.
void RecordingOverlay::_onError(const QString& message)
{
    _errorMessage = message;
    _clearError->start();
    _sync();
}

// No controller counts as idle, and so does the time in the constructor before _controller is
// assigned. If an error comes while recording and the controller turns idle one second later, the
// result is recording at first, then error for the remaining three seconds of the hold.
DictationState RecordingOverlay::shownState() const
{
    const std::shared_ptr<DictationController> controller = _controller ? _controller->get() : nullptr;
    const DictationState state = controller ? controller->state() : DictationState::idle;
    if (_errorMessage && state == DictationState::idle)
        return DictationState::error;
    return state;
}

// A held error cannot hide the card, because it replaces the idle state only, never recording.
bool RecordingOverlay::showsModelRequired() const
{
    return shownState() == DictationState::recording && _inputs.warmup && _inputs.warmup->modelMissing();
}

void RecordingOverlay::_sync()
{
    const DictationState state = shownState();
    const bool modelRequired = showsModelRequired();
    // The card rules out the pill, so at most one of the two is visible.
    const bool showsPill = !modelRequired && state != DictationState::idle && state != DictationState::pasting;

    // A hidden pill is given the idle state, so it does not keep the content state of the last
    // dictation.
    OverlayStatusPill::Content content;
    content.state = showsPill ? state : DictationState::idle;
    content.errorHeld = _errorMessage.has_value();
    const std::shared_ptr<DictationController> controller = _controller ? _controller->get() : nullptr;
    content.liveText = controller ? controller->partialText().value_or(QString()) : QString();
    // A wait for the speech model is named only while transcribing; in other states the pill gets
    // no status text from here.
    if (state == DictationState::transcribing && _inputs.warmup && _inputs.warmup->isWarming())
        content.statusText = QStringLiteral("Model loading…");
    _pill->setContent(content);
    _pill->setVisible(showsPill);
    _modelRequired->setVisible(modelRequired);
    // Nothing to show takes no space (the compact form keeps the window's size).
    if (!_inputs.compact)
        setVisible(showsPill || modelRequired);
}
