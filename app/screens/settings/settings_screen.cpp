#include "settings_screen.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_switch.h"
#include "core/ui/theme/quil_theme.h"
#include "features/auth/auth_controller.h"
#include "features/recording/audio_recorder.h"
#include "features/settings/settings_controller.h"
#include "features/updates/app_update_service.h"
#include "features/updates/update_check_controller.h"

#include <QVBoxLayout>

namespace {

const QString kSystemDefault = QStringLiteral("System Default");

// The check when the host has no updater channel: nothing can check.
class NoUpdater : public AppUpdateService {
public:
    QCoro::Task<bool> canCheckForUpdates() override { co_return false; }
    QCoro::Task<bool> checkForUpdates(bool) override { co_return false; }
};

} // namespace

SettingsScreen::SettingsScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("settingsScreen"));
    const SettingsController& settings = *_inputs.settings;
    QPointer<SettingsScreen> guard(this);
    _updateCheck =
        std::make_shared<UpdateCheckController>(_inputs.updates ? _inputs.updates : std::make_shared<NoUpdater>(),
                                                [guard](const QString& message, int durationMs) {
                                                    if (guard && guard->_inputs.showToast)
                                                        guard->_inputs.showToast(message, durationMs);
                                                });

    auto* content = new QWidget;
    content->setMaximumWidth(QuilUiTokens::maxContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceXl);
    column->addWidget(new QuilPageHeader(QStringLiteral("Settings"),
                                         QStringLiteral("Manage audio inputs, hotkeys, and application preferences."),
                                         content));

    // The account: who is signed in and the way out, or the way in.
    _accountText = new QuilLabel;
    _accountText->setObjectName(QStringLiteral("accountText"));
    _accountText->setTextStyle(
        [](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurfaceVariant); });
    auto* accountRow = new QuilSettingsRow(QStringLiteral("Account"));
    accountRow->setSubtitleView(_accountText);
    auto* signOut = new QuilSecondaryButton(QStringLiteral("SIGN OUT"));
    signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(signOut, &QAbstractButton::clicked, this, [this] { runDetached(_inputs.auth->signOut()); });
    auto* sessionRow =
        new QuilSettingsRow(QStringLiteral("Session"), QStringLiteral("Manage your current account session"), signOut);
    _signedIn = new QuilSettingsSection(QStringLiteral("Account & Session"), {accountRow, sessionRow});
    _signedIn->setObjectName(QStringLiteral("signedInSection"));
    auto* signIn = new QuilPrimaryButton(QStringLiteral("SIGN IN"));
    signIn->setObjectName(QStringLiteral("signInButton"));
    connect(signIn, &QAbstractButton::clicked, this, [this] {
        if (_inputs.onSignIn)
            _inputs.onSignIn();
    });
    auto* inviteRow =
        new QuilSettingsRow(QStringLiteral("Sign in to Quillora"),
                            QStringLiteral("Your settings follow your account, and the gateway needs one"), signIn);
    _signedOut = new QuilSettingsSection(QStringLiteral("Account"), {inviteRow});
    _signedOut->setObjectName(QStringLiteral("signedOutSection"));
    column->addWidget(_signedIn);
    column->addWidget(_signedOut);

    // Audio input: the microphone and its live level.
    auto* audio = new QWidget;
    auto* audioLayout = new QVBoxLayout(audio);
    audioLayout->setContentsMargins(0, QuilUiTokens::spaceXs, 0, 0);
    audioLayout->setSpacing(QuilUiTokens::spaceM);
    _microphone = new QuilSelect({{QString(), kSystemDefault}}, settings.values().microphoneId,
                                 QStringLiteral("Loading microphones…"));
    _microphone->setObjectName(QStringLiteral("microphoneSelect"));
    _microphone->setAccessibleName(QStringLiteral("Microphone"));
    connect(_microphone, &QuilSelect::valueChosen, this,
            [this](const QString& id) { runDetached(_inputs.settings->update(&UserSettings::microphoneId, id)); });
    audioLayout->addWidget(_microphone);
    if (_inputs.makeRecorder) {
        _monitor = new QuilMicMonitor(
            _inputs.makeRecorder, settings.values().microphoneId, settings.values().micSensitivity,
            [this](double sensitivity) {
                runDetached(_inputs.settings->update(&UserSettings::micSensitivity, sensitivity));
            },
            _inputs.clock);
        audioLayout->addWidget(_monitor);
    }
    auto* microphoneRow = new QuilSettingsRow(QStringLiteral("Microphone"));
    microphoneRow->setSubtitleView(audio);
    column->addWidget(new QuilSettingsSection(QStringLiteral("Audio Input"), {microphoneRow}));

    // General switches.
    _shortcutRow = new GlobalShortcutSettingRow(QStringLiteral("Global Shortcut"), settings.values().globalHotkey,
                                                _inputs.onHotkeyChangeRequested);
    _shortcutRow->setObjectName(QStringLiteral("settingsShortcutRow"));
    _launchAtLogin = new QuilSwitch(settings.values().launchAtLogin);
    _launchAtLogin->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    _launchAtLogin->setAccessibleName(QStringLiteral("Launch at Login"));
    connect(_launchAtLogin, &QuilSwitch::switched, this,
            [this](bool on) { runDetached(_inputs.settings->update(&UserSettings::launchAtLogin, on)); });
    _refine = new QuilSwitch(settings.values().refineToAiPrompt);
    _refine->setObjectName(QStringLiteral("refineSwitch"));
    _refine->setAccessibleName(QStringLiteral("Refine into AI Prompt"));
    connect(_refine, &QuilSwitch::switched, this,
            [this](bool on) { runDetached(_inputs.settings->update(&UserSettings::refineToAiPrompt, on)); });
    _checkUpdates = new QuilSecondaryButton(QStringLiteral("Check for updates"));
    _checkUpdates->setObjectName(QStringLiteral("checkUpdatesButton"));
    connect(_checkUpdates, &QAbstractButton::clicked, this,
            [check = _updateCheck] { runDetached(check->check(), QStringLiteral("Update check failed: ")); });
    connect(_updateCheck.get(), &Observable::changed, this, &SettingsScreen::_sync);
    column->addWidget(new QuilSettingsSection(
        QStringLiteral("General & Hotkeys"),
        {_shortcutRow,
         new QuilSettingsRow(QStringLiteral("Launch at Login"), QStringLiteral("Start Quillora automatically"),
                             _launchAtLogin),
         new QuilSettingsRow(
             QStringLiteral("Refine into AI Prompt"),
             QStringLiteral("Turns your cleaned dictation into a well-structured prompt before copying/pasting."),
             _refine),
         new QuilSettingsRow(QStringLiteral("App Updates"), QStringLiteral("Check now for the latest stable release"),
                             _checkUpdates)}));
    column->addStretch(1);

    QuilScrollArea::fillPage(this, content);

    connect(_inputs.settings.get(), &Observable::changed, this, &SettingsScreen::_sync);
    if (_inputs.auth)
        connect(_inputs.auth.get(), &Observable::changed, this, &SettingsScreen::_syncAccount);
    _sync();
    runDetached(_loadMicrophones(this));
}

SettingsScreen::~SettingsScreen() = default;

QCoro::Task<void> SettingsScreen::_loadMicrophones(QPointer<SettingsScreen> self)
{
    QList<QPair<QString, QString>> items;
    if (self->_inputs.makeRecorder) {
        try {
            std::shared_ptr<AudioRecorder> recorder = self->_inputs.makeRecorder();
            auto list = recorder->listInputDevices();
            const QList<AudioInputDevice> devices = co_await std::move(list);
            for (const AudioInputDevice& device : devices) {
                if (!device.id.trimmed().isEmpty())
                    items.append({device.id, device.label});
            }
        } catch (...) {
            items.clear();
        }
    }
    if (!self)
        co_return;
    self->_microphones = items;
    self->_loadingMicrophones = false;
    self->_syncMicrophones();
}

void SettingsScreen::_sync()
{
    const SettingsController& s = *_inputs.settings;
    _syncAccount();
    _syncMicrophones();
    if (_monitor) {
        _monitor->setDeviceId(s.values().microphoneId);
        _monitor->setSensitivity(s.values().micSensitivity);
    }
    _shortcutRow->setCurrentShortcut(s.values().globalHotkey);
    _launchAtLogin->setOn(s.values().launchAtLogin);
    _refine->setOn(s.values().refineToAiPrompt);
    const bool checking = _updateCheck->isChecking();
    _checkUpdates->setText(checking ? QStringLiteral("Checking...") : QStringLiteral("Check for updates"));
    _checkUpdates->setEnabled(!checking);
}

void SettingsScreen::_syncAccount()
{
    const bool signedIn = _inputs.auth && _inputs.auth->status() == AuthStatus::authenticated && _inputs.auth->user();
    _signedIn->setVisible(signedIn);
    _signedOut->setVisible(!signedIn);
    if (signedIn) {
        const AuthUser& user = *_inputs.auth->user();
        _accountText->setText(QStringLiteral("Signed in as ") + user.email.value_or(user.id));
    }
}

void SettingsScreen::_syncMicrophones()
{
    const QString chosen = _inputs.settings->values().microphoneId;
    QList<QuilSelectItem> items{{QString(), kSystemDefault}};
    bool listed = chosen.isEmpty();
    for (const auto& [id, label] : _microphones) {
        items.append({id, label});
        listed = listed || id == chosen;
    }
    // A chosen microphone that is not connected stays chosen, as its own item.
    if (!listed)
        items.append({chosen, QStringLiteral("Microphone (") + chosen + QLatin1Char(')')});
    _microphone->setItems(items);
    _microphone->setValue(chosen);
    _microphone->setPlaceholder(_loadingMicrophones ? QStringLiteral("Loading microphones…") : kSystemDefault);
    _microphone->setEnabled(!_loadingMicrophones);
}
