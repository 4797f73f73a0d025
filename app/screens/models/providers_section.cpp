/*
 * Builds the rows for the AI mode, the provider, its key or Ollama server and the model, and keeps
 * them in step with the settings. Edits go out as detached writes to the settings controller;
 * sync() brings stored values back and decides which rows show. The write handlers do not call
 * sync() themselves, so showing a changed mode or provider depends on a later sync(). Model
 * suggestions take another path: scheduleListing() or the refresh button leads to
 * refreshProviderModels(), which starts _listModels(), and that coroutine records the list, busy
 * flag or error and calls sync() to show them.
 */
#include "providers_section.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_segmented_control.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "features/settings/settings_controller.h"
#include "screens/models/model_views.h"

#include <QLineEdit>

// The settings pointer must not be null, as it is dereferenced here and in each sync(). The screen
// serves as QObject parent and as the source of the theme. _timers has to be initialised ahead of
// _fetchTimer, which is made from it, so their declaration order in the class matters.
ProvidersSection::ProvidersSection(std::shared_ptr<SettingsController> settings, FetchModels fetchModels,
                                   std::shared_ptr<Timers> timers, QWidget* screen)
    : QObject(screen), _settings(std::move(settings)), _fetchModels(std::move(fetchModels)), _screen(screen),
      _timers(std::move(timers)),
      _fetchTimer(_timers->oneShot(std::chrono::milliseconds(kListingDebounceMs), [this] { refreshProviderModels(); }))
{

    // Both builders run before the section is made, because it takes the row pointers they set.
    _buildChoices();
    _buildFields();
    _section =
        new QuilSettingsSection(QStringLiteral("Model Providers"),
                                {_aiModeRow, _providerRow, _apiKeyRow, _ollamaUrlRow, _ollamaModelRow, _llmModelRow});
    _section->setObjectName(QStringLiteral("modelProvidersSection"));

    // First fill of the text fields, whatever has the focus. The selected mode, the provider and
    // the row visibility wait for the first sync().
    const SettingsController& s = *_settings;
    _apiKey->setText(s.apiKey());
    _ollamaUrl->setText(s.values().ollamaBaseUrl);
    _ollamaModel->setText(s.values().ollamaModel);
    _llmModel->setText(s.values().llmModel.value_or(QString()));
}

void ProvidersSection::_buildChoices()
{
    // The segment ids come from aiModeName(), and aiModeFromName() turns a chosen id back into a
    // mode. sync() selects by the same ids, so the three must agree.
    _aiMode = new QuilSegmentedControl({{aiModeName(AiMode::direct), QStringLiteral("Direct")},
                                        {aiModeName(AiMode::gateway), QStringLiteral("Gateway")}});
    _aiMode->setObjectName(QStringLiteral("aiModeControl"));
    _aiModeRow = new QuilSettingsRow(
        QStringLiteral("AI Mode"),
        QStringLiteral("Direct uses your own API key; Gateway uses the managed Quillora gateway"), _aiMode);
    connect(_aiMode, &QuilSegmentedControl::valueChosen, this, [this](const QString& value) {
        // An id that maps to no mode is dropped and the stored mode stays.
        if (const auto mode = aiModeFromName(value))
            runDetached(_settings->update(&UserSettings::aiMode, *mode));
    });

    _provider =
        new QuilSelect({{llmProviderName(LlmProvider::openAi), llmProviderDisplayName(LlmProvider::openAi)},
                        {llmProviderName(LlmProvider::anthropic), llmProviderDisplayName(LlmProvider::anthropic)},
                        {llmProviderName(LlmProvider::google), llmProviderDisplayName(LlmProvider::google)},
                        {llmProviderName(LlmProvider::ollama), QStringLiteral("Ollama (local)")}});
    _provider->setObjectName(QStringLiteral("llmProviderSelect"));
    _provider->setAccessibleName(QStringLiteral("LLM Provider"));
    _providerRow = new QuilSettingsRow(QStringLiteral("LLM Provider"),
                                       QStringLiteral("Used to clean up and polish text"), _provider);
    connect(_provider, &QuilSelect::valueChosen, this, [this](const QString& value) {
        if (const auto provider = llmProviderFromName(value))
            runDetached(_settings->update(&UserSettings::llmProvider, *provider));
    });
}

void ProvidersSection::_buildFields()
{
    // A text field in a row of its own, stored as it is typed.
    const auto field = [this](const QString& name, const QString& accessibleName) {
        auto* view = new QuilTextField();
        view->setObjectName(name);
        view->lineEdit()->setAccessibleName(accessibleName);
        return view;
    };
    _apiKey = field(QStringLiteral("apiKeyField"), QStringLiteral("API Key"));
    _apiKey->setMasked(true);
    _apiKeyRow = new QuilSettingsRow(QStringLiteral("API Key"),
                                     QStringLiteral("Required for cloud providers and Whisper API"), _apiKey);
    // The key has its own update call and is read back through apiKey(), apart from the
    // UserSettings values behind the other fields.
    connect(_apiKey, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_settings->updateApiKey(text)); });

    _ollamaUrl = field(QStringLiteral("ollamaUrlField"), QStringLiteral("Ollama Base URL"));
    _ollamaUrlRow = new QuilSettingsRow(QStringLiteral("Ollama Base URL"),
                                        QStringLiteral("Where Quillora reaches your local Ollama server"), _ollamaUrl);
    connect(_ollamaUrl, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_settings->update(&UserSettings::ollamaBaseUrl, text)); });

    _ollamaModel = field(QStringLiteral("ollamaModelField"), QStringLiteral("Ollama model"));
    _ollamaModelRow = new QuilSettingsRow(QStringLiteral("Model"),
                                          QStringLiteral("Which Ollama model to use for cleanup"), _ollamaModel);
    connect(_ollamaModel, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_settings->update(&UserSettings::ollamaModel, text)); });

    _llmModel = new QuilTextField(QString(), QStringLiteral("Select or type model..."));
    _llmModel->setObjectName(QStringLiteral("llmModelField"));
    _llmModel->lineEdit()->setAccessibleName(QStringLiteral("Model"));
    // The colour is taken once from the screen's theme, so _screen must be set by now. The loader
    // stays hidden until sync() finds a listing under way.
    _llmModelBusy = new QuilCircularWaveLoader(18, quilTheme(_screen).colors.primary);
    _llmModelBusy->setObjectName(QStringLiteral("llmModelBusy"));
    _llmModelBusy->hide();
    _llmModel->setTrailing(_llmModelBusy);
    _llmModel->setSuggestions({});
    _refresh = model_views::iconButton(QuilIcon::refresh, QStringLiteral("Refresh Models"),
                                       QStringLiteral("refreshModelsButton"), nullptr);
    _llmModelRow = new QuilSettingsRow(QStringLiteral("Model"), QString(), model_views::inRow({_llmModel, _refresh}));
    // Typed names are stored trimmed, and a blank one as no model at all: " abc " is stored as
    // "abc", while "   " becomes nullopt.
    const auto storeModel = [this](const QString& text) {
        const QString trimmed = text.trimmed();
        runDetached(
            _settings->update(&UserSettings::llmModel, trimmed.isEmpty() ? std::nullopt : std::optional(trimmed)));
    };
    connect(_llmModel, &QuilTextField::textEdited, this, storeModel);
    connect(_llmModel, &QuilTextField::submitted, this, storeModel);
    // A picked suggestion is stored just as it was listed, without the trimming that typed text
    // gets.
    connect(_llmModel, &QuilTextField::suggestionPicked, this,
            [this](const QString& model) { runDetached(_settings->update(&UserSettings::llmModel, model)); });
    // Outside the field's own editing it shows the stored model.
    connect(_llmModel->lineEdit(), &QLineEdit::editingFinished, this, &ProvidersSection::sync);
    connect(_refresh, &QAbstractButton::clicked, this, &ProvidersSection::refreshProviderModels);
}

void ProvidersSection::sync()
{
    const SettingsController& s = *_settings;
    const bool direct = s.values().aiMode == AiMode::direct;
    const bool ollama = s.values().llmProvider == LlmProvider::ollama;
    _aiMode->setSelected(aiModeName(s.values().aiMode));
    _provider->setValue(llmProviderName(s.values().llmProvider));
    // Gateway mode hides these five rows and leaves the mode row alone. Direct with Ollama shows
    // the provider, the server URL and the Ollama model; direct with another provider shows the
    // provider, the key and the model with suggestions.
    _section->setRowVisible(_providerRow, direct);
    _section->setRowVisible(_apiKeyRow, direct && !ollama);
    _section->setRowVisible(_ollamaUrlRow, direct && ollama);
    _section->setRowVisible(_ollamaModelRow, direct && ollama);
    _section->setRowVisible(_llmModelRow, direct && !ollama);

    // The fields take the stored value whenever it differs (the cursor at the end), except the
    // one being typed in: a slower write of an earlier keystroke must not take back later ones.
    for (auto [field, stored] : {std::pair{_apiKey, s.apiKey()}, std::pair{_ollamaUrl, s.values().ollamaBaseUrl},
                                 std::pair{_ollamaModel, s.values().ollamaModel}}) {
        if (!field->lineEdit()->hasFocus())
            field->setText(stored);
    }
    // The stored name is trimmed, so after typing " abc " the field differs from "abc" until the
    // focus leaves and this puts the stored form in. No stored model compares as an empty string.
    if (!_llmModel->lineEdit()->hasFocus() && _llmModel->text() != s.values().llmModel.value_or(QString())) {
        _llmModel->setText(s.values().llmModel.value_or(QString()));
        _llmModel->lineEdit()->deselect();
    }

    _llmModel->setSuggestions(_providerModels);
    _llmModelBusy->setVisible(_fetchingModels);
    _refresh->setEnabled(!_fetchingModels);
    // A running listing takes precedence over an error, and an error over the hint.
    if (_fetchingModels)
        _llmModelRow->setSubtitle(QStringLiteral("Fetching available models..."));
    else if (_fetchError)
        _llmModelRow->setSubtitle(QStringLiteral("Failed to fetch models: ") + *_fetchError);
    else
        _llmModelRow->setSubtitle(QStringLiteral("Optional: leave blank or type custom name"));
}

// Starts the 500 ms pause, after which the timer calls refreshProviderModels(). No setting is read
// yet, so the listing uses the mode, provider and key that hold when the pause ends.
void ProvidersSection::scheduleListing()
{
    _fetchTimer->start();
}

void ProvidersSection::refreshProviderModels()
{
    // A listing started by the button replaces one still waiting in the timer; otherwise the same
    // list would be asked for again moments later.
    _fetchTimer->stop();
    runDetached(_listModels(this));
}

// Static, with the guarded pointer passed by value, so the pointer lives in the coroutine and the
// section may be destroyed while the request runs.
QCoro::Task<void> ProvidersSection::_listModels(QPointer<ProvidersSection> self)
{
    const SettingsController& s = *self->_settings;
    if (s.values().aiMode == AiMode::gateway)
        co_return;
    // A provider other than Ollama needs a key. Without one, suggestions from an earlier listing
    // are cleared and no request is made.
    if (s.values().llmProvider != LlmProvider::ollama && s.apiKey().isEmpty()) {
        self->_providerModels.clear();
        self->sync();
        co_return;
    }
    // The previous error goes as the new listing starts, and this sync() shows the loader and
    // disables the refresh button before the request begins.
    self->_fetchingModels = true;
    self->_fetchError.reset();
    self->sync();
    // Overlapping listings (the button and the timer): the one that ends last decides.
    const int generation = ++self->_listingGeneration;
    // A copy of the callback stays in the coroutine, so the function object outlives the section
    // if that goes away during the wait.
    const FetchModels fetch = self->_fetchModels;
    std::optional<QStringList> models;
    std::optional<QString> error;
    try {
        auto task = fetch(s.apiKey(), s.values().ollamaBaseUrl, s.values().llmProvider);
        models = co_await std::move(task);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The section may be gone after the wait, so this check comes before the first use of its
    // members.
    if (!self)
        co_return;
    // Success replaces the whole list. Failure only records the message, so the earlier
    // suggestions remain available.
    if (models)
        self->_providerModels = *models;
    else
        self->_fetchError = error;
    // If listing 2 starts while listing 1 runs, the counter is 2; when listing 1 ends, 1 does not
    // match and the loader stays on for listing 2.
    if (generation == self->_listingGeneration)
        self->_fetchingModels = false;
    self->sync();
}
