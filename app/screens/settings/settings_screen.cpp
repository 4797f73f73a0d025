#include "settings_screen.h"

#include "core/foundation/observable.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/theme/quil_theme.h"
#include "features/settings/settings_controller.h"
#include "screens/settings/account_section.h"
#include "screens/settings/audio_section.h"
#include "screens/settings/general_section.h"

#include <QVBoxLayout>

SettingsScreen::SettingsScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _settings(inputs.settings)
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto* content = new QWidget;
    content->setMaximumWidth(QuilUiTokens::maxContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceXl);
    column->addWidget(new QuilPageHeader(QStringLiteral("Settings"),
                                         QStringLiteral("Manage audio inputs, hotkeys, and application preferences."),
                                         content));

    _account = new AccountSection(std::move(inputs.auth), std::move(inputs.onSignIn), this);
    column->addWidget(_account->signedInView());
    column->addWidget(_account->signedOutView());
    _audio = new AudioSection(_settings, std::move(inputs.makeRecorder), std::move(inputs.clock), this);
    column->addWidget(_audio->view());
    _general = new GeneralSection(_settings, std::move(inputs.onHotkeyChangeRequested), std::move(inputs.updates),
                                  std::move(inputs.showToast), this);
    column->addWidget(_general->view());
    column->addStretch(1);
    QuilScrollArea::fillPage(this, content);

    connect(_settings.get(), &Observable::changed, this, &SettingsScreen::_sync);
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
