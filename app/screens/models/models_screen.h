#pragma once

#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/models/model_files.h"
#include "screens/models/providers_section.h"

#include <QWidget>

#include <functional>
#include <memory>

class EngineSection;
class Observable;
class SettingsController;

// The models screen: the dictation shortcut; the language model that cleans the text (mode,
// provider, key or Ollama server, model with suggestions from the provider); and the speech
// engine with its local model: language and size, download with progress, stop, delete.
// Every choice is written through the settings controller at once.
class ModelsScreen : public QWidget {
    Q_OBJECT
public:
    using FetchModels = ProvidersSection::FetchModels;

    struct Inputs {
        std::shared_ptr<SettingsController> settings;
        // Rebuilds when the account changes (may be none).
        std::shared_ptr<Observable> auth;
        GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested;
        ModelFiles models;
        FetchModels fetchModels;
        std::function<void()> startWarmup;
        std::function<void(const QString& message)> showToast;
        // The pause before a model listing.
        std::shared_ptr<Timers> timers = Timers::real();
    };

    static constexpr int kListingDebounceMs = ProvidersSection::kListingDebounceMs;

    explicit ModelsScreen(Inputs inputs, QWidget* parent = nullptr);
    ~ModelsScreen() override;

    GlobalShortcutSettingRow* shortcutRow() const { return _shortcutRow; }

    // What the screen shows now (tests and the accessibility tree read these).
    bool isDownloading() const;
    bool isFetchingModels() const { return _providers->isFetchingModels(); }
    const QStringList& providerModels() const { return _providers->providerModels(); }
    QString statusText() const;

    // Runs a provider model listing now (the refresh button).
    void refreshProviderModels() { _providers->refreshProviderModels(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _sync();

    std::shared_ptr<SettingsController> _settings;
    bool _shownBefore = false;
    GlobalShortcutSettingRow* _shortcutRow;
    ProvidersSection* _providers;
    EngineSection* _engine;
};
