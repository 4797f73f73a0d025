#pragma once

#include "core/foundation/timers.h"
#include "features/cleanup/llm_provider.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QuilCircularWaveLoader;
class QuilSegmentedControl;
class QuilSelect;
class QuilSettingsRow;
class QuilSettingsSection;
class QuilTextButton;
class QuilTextField;
class SettingsController;

// The models screen's "Model Providers" section: the mode, the provider, its key or Ollama
// server, and the clean-up model with suggestions from the provider's model list. Every choice
// is written through the settings controller at once.
class ProvidersSection : public QObject {
    Q_OBJECT
public:
    using FetchModels =
        std::function<QCoro::Task<QStringList>(QString apiKey, QString ollamaBaseUrl, LlmProvider provider)>;

    static constexpr int kListingDebounceMs = 500;

    // The section's views are made with the screen as their owner's parent.
    ProvidersSection(std::shared_ptr<SettingsController> settings, FetchModels fetchModels,
                     std::shared_ptr<Timers> timers, QWidget* screen);

    QuilSettingsSection* view() const { return _section; }
    bool isFetchingModels() const { return _fetchingModels; }
    const QStringList& providerModels() const { return _providerModels; }

    // Shows the settings as they are now.
    void sync();
    // Runs a model listing now (the refresh button), or after a pause in the changes.
    void refreshProviderModels();
    void scheduleListing();

private:
    void _buildChoices();
    void _buildFields();
    // The task holds only a guarded pointer to the section across its waits.
    static QCoro::Task<void> _listModels(QPointer<ProvidersSection> self);

    std::shared_ptr<SettingsController> _settings;
    FetchModels _fetchModels;
    QWidget* _screen;

    QStringList _providerModels;
    bool _fetchingModels = false;
    std::optional<QString> _fetchError;
    std::shared_ptr<Timers> _timers;
    std::unique_ptr<OneShotTimer> _fetchTimer;
    int _listingGeneration = 0;

    QuilSegmentedControl* _aiMode;
    QuilSettingsRow* _aiModeRow;
    QuilSettingsRow* _providerRow;
    QuilSelect* _provider;
    QuilSettingsRow* _apiKeyRow;
    QuilTextField* _apiKey;
    QuilSettingsRow* _ollamaUrlRow;
    QuilTextField* _ollamaUrl;
    QuilSettingsRow* _ollamaModelRow;
    QuilTextField* _ollamaModel;
    QuilSettingsRow* _llmModelRow;
    QuilTextField* _llmModel;
    QuilCircularWaveLoader* _llmModelBusy;
    QuilTextButton* _refresh;
    QuilSettingsSection* _section;
};
