#include "dashboard_component.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_card.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/theme/quil_theme.h"
#include "features/dictation/current_dictation_controller.h"
#include "features/dictation/dictation_controller.h"
#include "features/dictation/followed_dictation_controller.h"
#include "features/dictation/toggle_dictation_held.h"
#include "screens/main/dashboard_error_toasts.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 920;
constexpr int kDotSize = 9;

QColor dotColor(DictationState state, const QuilColorScheme& c)
{
    switch (state) {
    case DictationState::recording:
    case DictationState::error: return c.error;
    case DictationState::pasting: return c.onSurfaceVariant;
    default: return c.primary;
    }
}

} // namespace

DashboardComponent::StateView DashboardComponent::viewOf(DictationState state)
{
    const QString start = QStringLiteral("START DICTATION");
    switch (state) {
    case DictationState::idle:
        return {QStringLiteral("Ready"),
                QStringLiteral("Start speaking, then let Quillora paste the result into your active app."), start,
                true};
    case DictationState::recording:
        return {QStringLiteral("Recording…"), QStringLiteral("Listening… press Stop when you’re done."),
                QStringLiteral("STOP DICTATION"), true};
    case DictationState::transcribing:
        return {QStringLiteral("Transcribing…"), QStringLiteral("Transcribing audio into text…"), start, false};
    case DictationState::cleaning:
        return {QStringLiteral("Processing…"), QStringLiteral("Polishing text with your configured provider…"), start,
                false};
    case DictationState::pasting:
        return {QStringLiteral("Pasting…"), QStringLiteral("Pasting into your active app…"), start, false};
    case DictationState::error:
        return {QStringLiteral("Error"), QStringLiteral("Something went wrong. Try again in Models or Profile."), start,
                true};
    }
    return {};
}

DashboardComponent::DashboardComponent(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("dashboard"));
    auto* column = new QWidget();
    column->setMaximumWidth(kMaxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addLayout(_buildHeader());
    columnLayout->addSpacing(QuilUiTokens::spaceXl);
    columnLayout->addWidget(_buildCard(quilTheme(parent)));
    if (_inputs.makeInlineOverlay)
        columnLayout->addWidget(_inputs.makeInlineOverlay(column), 0, Qt::AlignLeft);
    columnLayout->addStretch(1);

    auto* scroll = new QuilScrollArea(this);
    scroll->setContent(column);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    _controller = std::make_unique<FollowedDictationController>(
        this, _inputs.controller,
        [this](DictationController& controller) {
            return QList<QMetaObject::Connection>{
                connect(&controller, &Observable::changed, this, &DashboardComponent::_sync),
                connect(&controller, &DictationController::errorEvent, this, &DashboardComponent::_onError)};
        },
        [this] { _sync(); });
    _sync();
}

// Title and description on the left, "Configure models" on the right.
QLayout* DashboardComponent::_buildHeader()
{
    auto* title = new QuilLabel(QStringLiteral("Dashboard"));
    title->setObjectName(QStringLiteral("sectionPageTitle"));
    title->setTextStyle([](const QuilTheme& t) { return t.text.headlineSmall; });
    auto* subtitle = new QuilLabel(QStringLiteral("Always-ready dictation with click-through overlay."));
    subtitle->setObjectName(QStringLiteral("sectionPageDescription"));
    subtitle->setWordWrap(true);
    subtitle->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    auto* titles = new QVBoxLayout();
    titles->setSpacing(QuilUiTokens::spaceXs);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* configure = new QuilTextButton(QStringLiteral("Configure models"));
    configure->setObjectName(QStringLiteral("configureModels"));
    configure->setIcon(QuilIcon::tune);
    configure->setIconSize(18);
    configure->setOutlined(true);
    connect(configure, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onConfigureModels)
            _inputs.onConfigureModels();
    });
    auto* header = new QHBoxLayout();
    header->setSpacing(QuilUiTokens::spaceL);
    header->addLayout(titles, 1);
    header->addWidget(configure, 0, Qt::AlignTop);
    return header;
}

// The card: state, description, shortcut, button.
QWidget* DashboardComponent::_buildCard(const QuilTheme& theme)
{
    auto* card = new QuilCard();
    card->setObjectName(QStringLiteral("dashboardCard"));
    auto* cardLayout = qobject_cast<QVBoxLayout*>(card->layout());
    cardLayout->setSpacing(QuilUiTokens::spaceM);
    _dot = new QuilStatusDot(theme.colors.primary, kDotSize);
    _dot->setObjectName(QStringLiteral("dictationStateDot"));
    _stateLabel = new QuilLabel();
    _stateLabel->setObjectName(QStringLiteral("dictationStateLabel"));
    _stateLabel->setTextStyle([](const QuilTheme& t) { return t.text.titleMedium; });
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(QuilUiTokens::spaceS);
    statusRow->addWidget(_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(_stateLabel, 1);
    _description = new QuilLabel();
    _description->setObjectName(QStringLiteral("dictationStateDescription"));
    _description->setWordWrap(true);
    _description->setTextStyle(
        [](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurfaceVariant).withLineHeight(1.35); });
    _shortcutRow =
        new GlobalShortcutSettingRow(QStringLiteral("Shortcut"), _inputs.hotkey, _inputs.onHotkeyChangeRequested);
    _button = new QuilPrimaryButton();
    _button->setObjectName(QStringLiteral("dictationButton"));
    connect(_button, &QAbstractButton::clicked, this, [this] {
        // The press holds its controller until its work is done, even if the app replaces it.
        if (std::shared_ptr<DictationController> controller = _current())
            runDetached(toggleDictationHeld(std::move(controller)));
    });
    cardLayout->addLayout(statusRow);
    cardLayout->addWidget(_description);
    cardLayout->addWidget(_shortcutRow);
    cardLayout->addWidget(_button);
    return card;
}

DashboardComponent::~DashboardComponent()
{
    if (_toasts)
        _toasts->deleteLater();
}

std::shared_ptr<DictationController> DashboardComponent::_current() const
{
    return _controller ? _controller->get() : nullptr;
}

DashboardErrorToasts* DashboardComponent::errorToasts() const
{
    return _toasts;
}

void DashboardComponent::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        _sync();
    QWidget::changeEvent(event);
}

void DashboardComponent::_sync()
{
    const DictationState state = _current() ? _current()->state() : DictationState::idle;
    const StateView view = viewOf(state);
    _stateLabel->setText(view.label);
    _description->setText(view.description);
    _dot->setColor(dotColor(state, quilTheme(this).colors));
    _dot->setAccessibleName(view.label);
    _button->setText(view.buttonLabel);
    _button->setEnabled(view.buttonEnabled && _current());
}

void DashboardComponent::_onError(const QString& message)
{
    // Only while the section is the window's content (the window itself may be hidden: the
    // message waits there); errors while another screen or the pill shows are not the section's.
    if (!isVisibleTo(window()))
        return;
    if (!_toasts)
        _toasts = new DashboardErrorToasts(window());
    _toasts->post(message);
}
