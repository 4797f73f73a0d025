/*
 * Assembles the settings page from three section objects and refreshes them together. The sections
 * are children of the screen and supply the views that QuilSettingsPage lays out. A changed signal
 * from the shared settings controller runs _sync(), which passes it on to each section.
 */
#include "settings_screen.h"

#include "core/foundation/observable.h"
#include "core/ui/components/quil_settings_page.h"
#include "core/ui/components/quil_settings_row.h"
#include "features/settings/settings_controller.h"
#include "screens/settings/account_section.h"
#include "screens/settings/audio_section.h"
#include "screens/settings/general_section.h"

SettingsScreen::SettingsScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _settings(inputs.settings)
{
    setObjectName(QStringLiteral("settingsScreen"));
    // The settings pointer was copied because the screen and two sections share it; the other
    // inputs have one user each and are moved out.
    _account = new AccountSection(std::move(inputs.auth), std::move(inputs.onSignIn), this);
    _audio = new AudioSection(_settings, std::move(inputs.makeRecorder), std::move(inputs.clock), this);
    _general = new GeneralSection(_settings, std::move(inputs.onHotkeyChangeRequested), std::move(inputs.updates),
                                  std::move(inputs.showToast), this);
    QuilSettingsPage::fill(this, QStringLiteral("Settings"),
                           QStringLiteral("Manage audio inputs, hotkeys, and application preferences."),
                           {_account->signedInView(), _account->signedOutView(), _audio->view(), _general->view()});

    connect(_settings.get(), &Observable::changed, this, &SettingsScreen::_sync);
    // The first refresh has to wait until all three sections exist, because _sync() calls them
    // without a null check.
    _sync();
}

SettingsScreen::~SettingsScreen() = default;

GlobalShortcutSettingRow* SettingsScreen::shortcutRow() const
{
    return _general->shortcutRow();
}

QuilMicMonitor* SettingsScreen::micMonitor() const
{
    return _audio->monitor();
}

bool SettingsScreen::isLoadingMicrophones() const
{
    return _audio->isLoadingMicrophones();
}

void SettingsScreen::_sync()
{
    _account->sync();
    _audio->sync();
    _general->sync();
}
