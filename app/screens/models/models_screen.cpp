/*
 * Puts the hotkey, provider and engine sections on one page and keeps them in step with the
 * settings. A change in settings or sign-in state passes through one sync that updates all three.
 * Reading the disk and the provider's models is separate from that, and happens on creation and on
 * later visits.
 */
#include "models_screen.h"

#include "core/foundation/observable.h"
#include "core/ui/components/quil_settings_page.h"
#include "core/ui/components/quil_settings_row.h"
#include "features/settings/settings_controller.h"
#include "screens/models/engine_section.h"

#include <utility>

ModelsScreen::ModelsScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _settings(inputs.settings)
{
    setObjectName(QStringLiteral("modelsScreen"));
    _shortcutRow = new GlobalShortcutSettingRow(QStringLiteral("Global Shortcut"), _settings->values().globalHotkey,
                                                inputs.onHotkeyChangeRequested);
    _shortcutRow->setObjectName(QStringLiteral("modelsShortcutRow"));
    // The inputs are moved out piece by piece from here on, so a moved member must not be read
    // again below. The settings were copied first and auth is not moved.
    _providers = new ProvidersSection(_settings, std::move(inputs.fetchModels), std::move(inputs.timers), this);
    _engine = new EngineSection(EngineSection::Inputs{_settings, std::move(inputs.models),
                                                      std::move(inputs.startWarmup), std::move(inputs.showToast)},
                                this);
    QuilSettingsPage::fill(
        this, QStringLiteral("Models"), QStringLiteral("Configure transcription and cleanup models for your workflow."),
        {new QuilSettingsSection(QStringLiteral("Hotkeys"), {_shortcutRow}), _providers->view(), _engine->view()});

    // Passing this as the context ends the connection with the screen, though the shared settings
    // may live longer.
    connect(_settings.get(), &Observable::changed, this, [this] {
        _sync();
        _providers->scheduleListing();
    });
    // Auth is optional: without it the screen follows the settings alone.
    if (inputs.auth)
        connect(inputs.auth.get(), &Observable::changed, this, &ModelsScreen::_sync);

    // Opening the screen: the model's state on disk, and the provider's models.
    _engine->checkModel();
    _sync();
    _providers->refreshProviderModels();
}

ModelsScreen::~ModelsScreen() = default;

bool ModelsScreen::isDownloading() const
{
    return _engine->isDownloading();
}

QString ModelsScreen::statusText() const
{
    return _engine->statusText();
}

void ModelsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window keeps the screen between visits: each visit reads the disk and the provider's
    // models again (the first one did so when the screen was made).
    if (std::exchange(_shownBefore, true)) {
        _engine->checkModel();
        _providers->refreshProviderModels();
    }
}

// Safe to repeat, as it only pushes current values into the sections.
void ModelsScreen::_sync()
{
    _shortcutRow->setCurrentShortcut(_settings->values().globalHotkey);
    _providers->sync();
    _engine->sync();
}
