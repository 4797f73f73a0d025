/*
 * Builds the general settings group and keeps its widgets in step with two sources, the stored
 * settings and the update check. Input goes out through detached tasks: flipping a switch or
 * clicking the update button starts one and returns at once. State comes back through sync(),
 * which the update check's changed signal calls directly, while settings changes reach it by way
 * of the settings screen.
 */
#include "general_section.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_switch.h"
#include "features/settings/settings_controller.h"
#include "features/updates/app_update_service.h"
#include "features/updates/update_check_controller.h"

#include <QPointer>

namespace {

// The check when the host has no updater channel: nothing can check.
class NoUpdater : public AppUpdateService {
public:
    QCoro::Task<bool> canCheckForUpdates() override { co_return false; }
    QCoro::Task<bool> checkForUpdates(bool) override { co_return false; }
};

} // namespace

GeneralSection::GeneralSection(std::shared_ptr<SettingsController> settings,
                               GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested,
                               std::shared_ptr<AppUpdateService> updates, ShowToast showToast, QObject* owner)
    : QObject(owner), _settings(std::move(settings))
{
    // With no updates service the controller still gets a real object, NoUpdater, whose coroutines
    // finish with false.
    _updateCheck = std::make_shared<UpdateCheckController>(
        updates ? std::move(updates) : std::make_shared<NoUpdater>(),
        [guard = QPointer<GeneralSection>(this), showToast = std::move(showToast)](const QString& message,
                                                                                   int durationMs) {
            // QPointer turns null once the section is destroyed, so a message that arrives later
            // is dropped. An empty showToast is skipped as well, since calling an empty
            // std::function throws.
            if (guard && showToast)
                showToast(message, durationMs);
        });

    _shortcutRow = new GlobalShortcutSettingRow(QStringLiteral("Global Shortcut"), _settings->values().globalHotkey,
                                                std::move(onHotkeyChangeRequested));
    _shortcutRow->setObjectName(QStringLiteral("settingsShortcutRow"));
    _launchAtLogin = _settingSwitch(&UserSettings::launchAtLogin, QStringLiteral("launchAtLoginSwitch"),
                                    QStringLiteral("Launch at Login"));
    _refine = _settingSwitch(&UserSettings::refineToAiPrompt, QStringLiteral("refineSwitch"),
                             QStringLiteral("Refine into AI Prompt"));
    _checkUpdates = new QuilSecondaryButton(QStringLiteral("Check for updates"));
    _checkUpdates->setObjectName(QStringLiteral("checkUpdatesButton"));
    // The connection holds its own share of the controller. The click only starts the task; the
    // button's text and enabled state change when the controller signals changed and sync() runs.
    connect(_checkUpdates, &QAbstractButton::clicked, this,
            [check = _updateCheck] { runDetached(check->check(), QStringLiteral("Update check failed: ")); });
    connect(_updateCheck.get(), &Observable::changed, this, &GeneralSection::sync);
    _section = new QuilSettingsSection(
        QStringLiteral("General & Hotkeys"),
        {_shortcutRow,
         new QuilSettingsRow(QStringLiteral("Launch at Login"), QStringLiteral("Start Quillora automatically"),
                             _launchAtLogin),
         new QuilSettingsRow(
             QStringLiteral("Refine into AI Prompt"),
             QStringLiteral("Turns your cleaned dictation into a well-structured prompt before copying/pasting."),
             _refine),
         new QuilSettingsRow(QStringLiteral("App Updates"), QStringLiteral("Check now for the latest stable release"),
                             _checkUpdates)});
}

// A switch that stores its setting as it is flipped.
QuilSwitch* GeneralSection::_settingSwitch(bool UserSettings::*member, const QString& name,
                                           const QString& accessibleName)
{
    // One member pointer serves both directions: it picks the field read here for the first
    // position and the field written on a flip. With &UserSettings::launchAtLogin, switching on
    // calls update(&UserSettings::launchAtLogin, true).
    auto* view = new QuilSwitch(_settings->values().*member);
    view->setObjectName(name);
    view->setAccessibleName(accessibleName);
    connect(view, &QuilSwitch::switched, this, [this, member](bool on) { runDetached(_settings->update(member, on)); });
    return view;
}

void GeneralSection::sync()
{
    const UserSettings& values = _settings->values();
    _shortcutRow->setCurrentShortcut(values.globalHotkey);
    _launchAtLogin->setOn(values.launchAtLogin);
    _refine->setOn(values.refineToAiPrompt);
    // The button is disabled while a check runs, so a second click cannot start another one beside
    // it.
    const bool checking = _updateCheck->isChecking();
    _checkUpdates->setText(checking ? QStringLiteral("Checking...") : QStringLiteral("Check for updates"));
    _checkUpdates->setEnabled(!checking);
}
