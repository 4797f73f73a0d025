#include "models_screen.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/foundation/observable.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_circular_wave_loader.h"
#include "core/ui/components/quil_confirm_dialog.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_progress_bar.h"
#include "core/ui/components/quil_scroll_area.h"
#include "core/ui/components/quil_segmented_control.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "features/models/model_formatting.h"
#include "features/settings/settings_controller.h"
#include "features/settings/supported_languages.h"
#include "features/transcription/whisper_ggml_model_helper.h"
#include "features/transcription/whisper_model_config.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kLocalTab = QStringLiteral("local");
const QString kCloudTab = QStringLiteral("cloud");
const QString kMultilingual = QStringLiteral("multilingual");
const QString kEnglishOnly = QStringLiteral("englishOnly");

constexpr WhisperSize kAllSizes[] = {WhisperSize::tiny,   WhisperSize::base,  WhisperSize::small,
                                     WhisperSize::medium, WhisperSize::large, WhisperSize::turbo};

QString sizeLabel(WhisperSize size)
{
    switch (size) {
    case WhisperSize::tiny: return QStringLiteral("Tiny");
    case WhisperSize::base: return QStringLiteral("Base");
    case WhisperSize::small: return QStringLiteral("Small");
    case WhisperSize::medium: return QStringLiteral("Medium");
    case WhisperSize::large: return QStringLiteral("Large");
    case WhisperSize::turbo: return QStringLiteral("Turbo (v3)");
    }
    return QString();
}

std::optional<WhisperSize> sizeFromName(const QString& name)
{
    for (WhisperSize size : kAllSizes) {
        if (whisperSizeName(size) == name)
            return size;
    }
    return std::nullopt;
}

QString estimatedSize(const QString& modelName)
{
    return model_formatting::bytes(WhisperGgmlModelHelper::estimatedModelSizeBytes(modelName));
}

QuilLabel* bodyLabel(const QString& name, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    return label;
}

QuilLabel* smallLabel(const QString& name, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(name);
    label->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    return label;
}

QuilTextButton* iconButton(QuilIcon icon, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QuilTextButton(QString(), parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(20);
    button->setPadding(QMargins(10, 10, 10, 10));
    button->setMinimumButtonSize(QSize(40, 40));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

// Views side by side, as one settings row's control.
QWidget* inRow(QList<QWidget*> views)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(QuilUiTokens::spaceS);
    for (QWidget* view : views)
        layout->addWidget(view);
    return row;
}

QString providerValue(LlmProvider provider)
{
    return llmProviderName(provider);
}

} // namespace

ModelsScreen::ModelsScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("modelsScreen"));
    _fetchTimer = new QTimer(this);
    _fetchTimer->setSingleShot(true);
    _fetchTimer->setInterval(kListingDebounceMs);
    connect(_fetchTimer, &QTimer::timeout, this, &ModelsScreen::refreshProviderModels);

    const SettingsController& settings = *_inputs.settings;
    auto* content = new QWidget;
    content->setMaximumWidth(QuilUiTokens::maxContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(QuilUiTokens::spaceXl);
    column->addWidget(
        new QuilPageHeader(QStringLiteral("Models"),
                           QStringLiteral("Configure transcription and cleanup models for your workflow."), content));

    _shortcutRow = new GlobalShortcutSettingRow(QStringLiteral("Global Shortcut"), settings.values().globalHotkey,
                                                _inputs.onHotkeyChangeRequested);
    _shortcutRow->setObjectName(QStringLiteral("modelsShortcutRow"));
    column->addWidget(new QuilSettingsSection(QStringLiteral("Hotkeys"), {_shortcutRow}, nullptr, content));
    column->addWidget(_buildProviders());
    column->addWidget(_buildEngine());
    column->addStretch(1);
    QuilScrollArea::fillPage(this, content);

    connect(_inputs.settings.get(), &Observable::changed, this, &ModelsScreen::_onSettingsChanged);
    if (_inputs.auth)
        connect(_inputs.auth.get(), &Observable::changed, this, &ModelsScreen::_sync);

    // Opening the screen: the fields from the settings, the model's state on disk, and the
    // provider's models.
    _apiKey->setText(settings.apiKey());
    _ollamaUrl->setText(settings.values().ollamaBaseUrl);
    _ollamaModel->setText(settings.values().ollamaModel);
    _llmModel->setText(settings.values().llmModel.value_or(QString()));
    if (settings.values().whisperMode != WhisperMode::cloud)
        runDetached(_checkStatus(this));
    _sync();
    refreshProviderModels();
}

ModelsScreen::~ModelsScreen() = default;

void ModelsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window keeps the screen between visits: each visit reads the disk and the provider's
    // models again (the first one did so when the screen was made).
    if (std::exchange(_shownBefore, true)) {
        if (_inputs.settings->values().whisperMode != WhisperMode::cloud && !_downloading)
            runDetached(_checkStatus(this));
        refreshProviderModels();
    }
}

QWidget* ModelsScreen::_buildProviders()
{
    _aiMode = new QuilSegmentedControl({{aiModeName(AiMode::direct), QStringLiteral("Direct")},
                                        {aiModeName(AiMode::gateway), QStringLiteral("Gateway")}});
    _aiMode->setObjectName(QStringLiteral("aiModeControl"));
    _aiModeRow = new QuilSettingsRow(
        QStringLiteral("AI Mode"),
        QStringLiteral("Direct uses your own API key; Gateway uses the managed Quillora gateway"), _aiMode);
    connect(_aiMode, &QuilSegmentedControl::valueChosen, this, [this](const QString& value) {
        if (const auto mode = aiModeFromName(value))
            runDetached(_inputs.settings->update(&UserSettings::aiMode, *mode));
    });

    _provider = new QuilSelect({{providerValue(LlmProvider::openAi), QStringLiteral("OpenAI")},
                                {providerValue(LlmProvider::anthropic), QStringLiteral("Anthropic")},
                                {providerValue(LlmProvider::google), QStringLiteral("Google")},
                                {providerValue(LlmProvider::ollama), QStringLiteral("Ollama (local)")}});
    _provider->setObjectName(QStringLiteral("llmProviderSelect"));
    _provider->setAccessibleName(QStringLiteral("LLM Provider"));
    _providerRow = new QuilSettingsRow(QStringLiteral("LLM Provider"),
                                       QStringLiteral("Used to clean up and polish text"), _provider);
    connect(_provider, &QuilSelect::valueChosen, this, [this](const QString& value) {
        if (const auto provider = llmProviderFromName(value))
            runDetached(_inputs.settings->update(&UserSettings::llmProvider, *provider));
    });

    _apiKey = new QuilTextField();
    _apiKey->setObjectName(QStringLiteral("apiKeyField"));
    _apiKey->lineEdit()->setAccessibleName(QStringLiteral("API Key"));
    _apiKey->setMasked(true);
    _apiKeyRow = new QuilSettingsRow(QStringLiteral("API Key"),
                                     QStringLiteral("Required for cloud providers and Whisper API"), _apiKey);
    connect(_apiKey, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_inputs.settings->updateApiKey(text)); });

    _ollamaUrl = new QuilTextField();
    _ollamaUrl->setObjectName(QStringLiteral("ollamaUrlField"));
    _ollamaUrl->lineEdit()->setAccessibleName(QStringLiteral("Ollama Base URL"));
    _ollamaUrlRow = new QuilSettingsRow(QStringLiteral("Ollama Base URL"),
                                        QStringLiteral("Where Quillora reaches your local Ollama server"), _ollamaUrl);
    connect(_ollamaUrl, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_inputs.settings->update(&UserSettings::ollamaBaseUrl, text)); });

    _ollamaModel = new QuilTextField();
    _ollamaModel->setObjectName(QStringLiteral("ollamaModelField"));
    _ollamaModel->lineEdit()->setAccessibleName(QStringLiteral("Ollama model"));
    _ollamaModelRow = new QuilSettingsRow(QStringLiteral("Model"),
                                          QStringLiteral("Which Ollama model to use for cleanup"), _ollamaModel);
    connect(_ollamaModel, &QuilTextField::textEdited, this,
            [this](const QString& text) { runDetached(_inputs.settings->update(&UserSettings::ollamaModel, text)); });

    _llmModel = new QuilTextField(QString(), QStringLiteral("Select or type model..."));
    _llmModel->setObjectName(QStringLiteral("llmModelField"));
    _llmModel->lineEdit()->setAccessibleName(QStringLiteral("Model"));
    _llmModelBusy = new QuilCircularWaveLoader(18, quilTheme(this).colors.primary);
    _llmModelBusy->setObjectName(QStringLiteral("llmModelBusy"));
    _llmModelBusy->hide();
    _llmModel->setTrailing(_llmModelBusy);
    _llmModel->setSuggestions({});
    _refresh =
        iconButton(QuilIcon::refresh, QStringLiteral("Refresh Models"), QStringLiteral("refreshModelsButton"), nullptr);
    _llmModelRow = new QuilSettingsRow(QStringLiteral("Model"), QString(), inRow({_llmModel, _refresh}));
    const auto storeModel = [this](const QString& text) {
        const QString trimmed = text.trimmed();
        runDetached(_inputs.settings->update(&UserSettings::llmModel,
                                             trimmed.isEmpty() ? std::nullopt : std::optional(trimmed)));
    };
    connect(_llmModel, &QuilTextField::textEdited, this, storeModel);
    connect(_llmModel, &QuilTextField::submitted, this, storeModel);
    connect(_llmModel, &QuilTextField::suggestionPicked, this,
            [this](const QString& model) { runDetached(_inputs.settings->update(&UserSettings::llmModel, model)); });
    // Outside the field's own editing it shows the stored model.
    connect(_llmModel->lineEdit(), &QLineEdit::editingFinished, this, &ModelsScreen::_syncProviders);
    connect(_refresh, &QAbstractButton::clicked, this, &ModelsScreen::refreshProviderModels);

    _providersSection =
        new QuilSettingsSection(QStringLiteral("Model Providers"),
                                {_aiModeRow, _providerRow, _apiKeyRow, _ollamaUrlRow, _ollamaModelRow, _llmModelRow});
    _providersSection->setObjectName(QStringLiteral("modelProvidersSection"));
    return _providersSection;
}

QWidget* ModelsScreen::_buildEngine()
{
    _engineTabs = new QuilSegmentedControl(
        {{kLocalTab, QStringLiteral("Local Whisper")}, {kCloudTab, QStringLiteral("Cloud API")}});
    _engineTabs->setObjectName(QStringLiteral("engineTabs"));
    connect(_engineTabs, &QuilSegmentedControl::valueChosen, this, &ModelsScreen::_chooseEngineTab);

    QList<QuilSegment> languages;
    for (const SupportedLanguage& language : outputLanguages())
        languages.append({language.code, language.label});
    _outputLanguage = new QuilSegmentedControl(languages);
    _outputLanguage->setObjectName(QStringLiteral("outputLanguageControl"));
    _outputLanguage->setGraphicsEffect(new QGraphicsOpacityEffect(_outputLanguage));
    _outputLanguageRow = new QuilSettingsRow(QStringLiteral("Output Language"), QString(), _outputLanguage);
    connect(_outputLanguage, &QuilSegmentedControl::valueChosen, this, [this](const QString& code) {
        runDetached(_inputs.settings->update(&UserSettings::outputLanguage, code));
    });

    auto* keyStatus = new QWidget;
    auto* keyLayout = new QHBoxLayout(keyStatus);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(QuilUiTokens::spaceS);
    _cloudKeyDot = new QuilStatusDot(quilTheme(this).colors.error, 10, keyStatus);
    _cloudKeyText = new QuilLabel(QString(), keyStatus);
    _cloudKeyText->setObjectName(QStringLiteral("cloudKeyState"));
    _cloudKeyText->setTextStyle([](const QuilTheme& t) { return t.text.labelLarge.withColor(t.colors.onSurface); });
    keyLayout->addWidget(_cloudKeyDot, 0, Qt::AlignVCenter);
    keyLayout->addWidget(_cloudKeyText, 0, Qt::AlignVCenter);
    _cloudKeyRow = new QuilSettingsRow(QStringLiteral("API Key"), QString(), keyStatus);
    _cloudKeyRow->setObjectName(QStringLiteral("cloudKeyRow"));

    _languageMode = new QuilSelect(
        {{kMultilingual, QStringLiteral("Multilingual")}, {kEnglishOnly, QStringLiteral("English-Only")}});
    _languageMode->setObjectName(QStringLiteral("languageModeSelect"));
    _languageMode->setAccessibleName(QStringLiteral("Language"));
    _size = new QuilSelect({}, QString(), QStringLiteral("Choose a size"));
    _size->setObjectName(QStringLiteral("sizeSelect"));
    _size->setAccessibleName(QStringLiteral("Size"));
    _deleteButton = iconButton(QuilIcon::deleteIcon, QStringLiteral("Delete downloaded model to free space"),
                               QStringLiteral("deleteModelButton"), nullptr);
    _deleteButton->setForeground([](const QuilTheme& t) { return t.colors.error; });
    connect(_languageMode, &QuilSelect::valueChosen, this, &ModelsScreen::_chooseLanguageMode);
    connect(_size, &QuilSelect::valueChosen, this, &ModelsScreen::_chooseSize);
    connect(_deleteButton, &QAbstractButton::clicked, this, [this] { runDetached(_delete(this)); });
    auto* choices = new QWidget;
    auto* choicesLayout = new QGridLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    choicesLayout->setHorizontalSpacing(QuilUiTokens::spaceS);
    choicesLayout->setVerticalSpacing(QuilUiTokens::spaceXs);
    auto* languageCaption = smallLabel(QStringLiteral("languageCaption"), choices);
    languageCaption->setText(QStringLiteral("Language"));
    auto* sizeCaption = smallLabel(QStringLiteral("sizeCaption"), choices);
    sizeCaption->setText(QStringLiteral("Size"));
    choicesLayout->addWidget(languageCaption, 0, 0);
    choicesLayout->addWidget(sizeCaption, 0, 1);
    choicesLayout->addWidget(_languageMode, 1, 0);
    choicesLayout->addWidget(_size, 1, 1);
    choicesLayout->addWidget(_deleteButton, 1, 2);
    choicesLayout->setColumnStretch(0, 1);
    choicesLayout->setColumnStretch(1, 1);
    _configRow = new QuilSettingsRow(QStringLiteral("Model Configuration"), QString());
    _configRow->setObjectName(QStringLiteral("modelConfigurationRow"));
    auto* configColumn = new QWidget;
    auto* configLayout = new QVBoxLayout(configColumn);
    configLayout->setContentsMargins(0, 0, 0, 0);
    configLayout->setSpacing(QuilUiTokens::spaceM);
    _configSubtitle = smallLabel(QStringLiteral("modelConfigurationSubtitle"), configColumn);
    _configSubtitle->setWordWrap(true);
    configLayout->addWidget(_configSubtitle);
    configLayout->addWidget(choices);
    _configRow->setSubtitleView(configColumn);

    // The model's status: downloading, ready, or missing with its download button.
    _statusRow = new QWidget;
    _statusRow->setObjectName(QStringLiteral("modelStatus"));
    auto* statusLayout = new QVBoxLayout(_statusRow);
    statusLayout->setContentsMargins(QuilUiTokens::spaceL, QuilUiTokens::spaceM, QuilUiTokens::spaceL,
                                     QuilUiTokens::spaceL);

    auto* downloadingPage = new QWidget;
    auto* downloadingLayout = new QVBoxLayout(downloadingPage);
    downloadingLayout->setContentsMargins(0, 0, 0, 0);
    downloadingLayout->setSpacing(QuilUiTokens::spaceS);
    _downloadingLine = bodyLabel(QStringLiteral("downloadingLine"), downloadingPage);
    _timeLeft = smallLabel(QStringLiteral("downloadTimeLeft"), downloadingPage);
    _stop = new QuilTextButton(QStringLiteral("Stop"), downloadingPage);
    _stop->setObjectName(QStringLiteral("stopDownloadButton"));
    _stop->setOutlined(true);
    connect(_stop, &QAbstractButton::clicked, this, [this] {
        _stopRequested = true;
        _stop->setEnabled(false);
    });
    auto* downloadingHead = new QHBoxLayout;
    downloadingHead->setSpacing(QuilUiTokens::spaceM);
    downloadingHead->addWidget(_downloadingLine, 1);
    downloadingHead->addWidget(_timeLeft, 0, Qt::AlignVCenter);
    downloadingHead->addWidget(_stop, 0, Qt::AlignVCenter);
    _progressText = smallLabel(QStringLiteral("downloadProgressText"), downloadingPage);
    _progressBar = new QuilProgressBar(downloadingPage);
    _progressBar->setObjectName(QStringLiteral("downloadProgressBar"));
    downloadingLayout->addLayout(downloadingHead);
    downloadingLayout->addWidget(_progressText);
    downloadingLayout->addWidget(_progressBar);

    auto* readyPage = new QWidget;
    auto* readyLayout = new QHBoxLayout(readyPage);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    _readyLine = bodyLabel(QStringLiteral("modelReadyLine"), readyPage);
    readyLayout->addWidget(_readyLine);

    auto* missingPage = new QWidget;
    auto* missingLayout = new QHBoxLayout(missingPage);
    missingLayout->setContentsMargins(0, 0, 0, 0);
    missingLayout->setSpacing(QuilUiTokens::spaceM);
    _missingLine = bodyLabel(QStringLiteral("modelMissingLine"), missingPage);
    _downloadButton = new QuilPrimaryButton(QStringLiteral("Download"), missingPage);
    _downloadButton->setObjectName(QStringLiteral("downloadModelButton"));
    _downloadButton->setIcon(QuilIcon::download);
    connect(_downloadButton, &QAbstractButton::clicked, this, [this] { runDetached(_download(this)); });
    missingLayout->addWidget(_missingLine, 1);
    missingLayout->addWidget(_downloadButton, 0, Qt::AlignVCenter);

    _statusPages = {downloadingPage, readyPage, missingPage};
    for (QWidget* page : _statusPages) {
        page->setParent(_statusRow);
        statusLayout->addWidget(page);
    }
    _showStatusPage(2);

    _engineSection = new QuilSettingsSection(QStringLiteral("Transcription Engine"),
                                             {_outputLanguageRow, _cloudKeyRow, _configRow, _statusRow}, _engineTabs);
    _engineSection->setObjectName(QStringLiteral("transcriptionEngineSection"));
    return _engineSection;
}

bool ModelsScreen::_cloudAvailable() const
{
    const SettingsController& s = *_inputs.settings;
    return s.values().aiMode == AiMode::direct && s.values().llmProvider == LlmProvider::openAi;
}

bool ModelsScreen::_cloudSelected() const
{
    return _inputs.settings->values().whisperMode == WhisperMode::cloud && _cloudAvailable();
}

void ModelsScreen::_sync()
{
    _shortcutRow->setCurrentShortcut(_inputs.settings->values().globalHotkey);
    _syncProviders();
    _syncEngine();
}

void ModelsScreen::_syncProviders()
{
    const SettingsController& s = *_inputs.settings;
    const bool direct = s.values().aiMode == AiMode::direct;
    const bool ollama = s.values().llmProvider == LlmProvider::ollama;
    _aiMode->setSelected(aiModeName(s.values().aiMode));
    _provider->setValue(providerValue(s.values().llmProvider));
    _providersSection->setRowVisible(_providerRow, direct);
    _providersSection->setRowVisible(_apiKeyRow, direct && !ollama);
    _providersSection->setRowVisible(_ollamaUrlRow, direct && ollama);
    _providersSection->setRowVisible(_ollamaModelRow, direct && ollama);
    _providersSection->setRowVisible(_llmModelRow, direct && !ollama);

    // The fields take the stored value whenever it differs (the cursor at the end), except the
    // one being typed in: a slower write of an earlier keystroke must not take back later ones.
    for (auto [field, stored] : {std::pair{_apiKey, s.apiKey()}, std::pair{_ollamaUrl, s.values().ollamaBaseUrl},
                                 std::pair{_ollamaModel, s.values().ollamaModel}}) {
        if (!field->lineEdit()->hasFocus())
            field->setText(stored);
    }
    if (!_llmModel->lineEdit()->hasFocus() && _llmModel->text() != s.values().llmModel.value_or(QString())) {
        _llmModel->setText(s.values().llmModel.value_or(QString()));
        _llmModel->lineEdit()->deselect();
    }

    _llmModel->setSuggestions(_providerModels);
    _llmModelBusy->setVisible(_fetchingModels);
    _refresh->setEnabled(!_fetchingModels);
    if (_fetchingModels)
        _llmModelRow->setSubtitle(QStringLiteral("Fetching available models..."));
    else if (_fetchError)
        _llmModelRow->setSubtitle(QStringLiteral("Failed to fetch models: ") + *_fetchError);
    else
        _llmModelRow->setSubtitle(QStringLiteral("Optional: leave blank or type custom name"));
}

void ModelsScreen::_syncEngine()
{
    const QuilTheme& theme = quilTheme(this);
    const SettingsController& s = *_inputs.settings;
    const bool cloudAvailable = _cloudAvailable();
    const bool cloud = _cloudSelected();

    _engineTabs->setSegmentDisabled(kCloudTab, !cloudAvailable);
    _engineTabs->setSelected(cloud ? kCloudTab : kLocalTab);
    // A cloud engine the settings no longer allow goes back to the local one after this frame.
    if (s.values().whisperMode == WhisperMode::cloud && !cloudAvailable && !_fallbackQueued) {
        _fallbackQueued = true;
        QTimer::singleShot(0, this, [this] {
            _fallbackQueued = false;
            if (_inputs.settings->values().whisperMode == WhisperMode::cloud && !_cloudAvailable()) {
                runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::autoFallback));
                runDetached(_checkStatus(this));
            }
        });
    }

    const QString modelName = s.values().whisperModel;
    const WhisperGgmlModelHelper::Entry* entry = WhisperGgmlModelHelper::find(modelName);
    const LocalWhisperConfig config = LocalWhisperConfig::fromModelName(modelName);
    const bool multilingual = cloud || config.languageMode() == WhisperLanguageMode::multilingual;

    // Output language.
    const QString code = multilingual ? s.values().outputLanguage : QStringLiteral("en");
    _outputLanguage->setSelected(code);
    _outputLanguage->setEnabled(multilingual);
    static_cast<QGraphicsOpacityEffect*>(_outputLanguage->graphicsEffect())->setOpacity(multilingual ? 1.0 : 0.6);
    if (code == QLatin1String("auto")) {
        _outputLanguageRow->setSubtitle(QStringLiteral("Speak any language — output matches what you say"));
    } else {
        const auto language = outputLanguageByCode(code);
        _outputLanguageRow->setSubtitle(QStringLiteral("Speak any language — output is translated to ")
                                        + (language ? language->label : code));
    }

    _engineSection->setRowVisible(_cloudKeyRow, cloud);
    _engineSection->setRowVisible(_configRow, !cloud);
    _engineSection->setRowVisible(_statusRow, !cloud);

    // Cloud: whether the key is there.
    const bool keySet = !s.apiKey().trimmed().isEmpty();
    _cloudKeyDot->setColor(keySet ? theme.colors.primary : theme.colors.error);
    _cloudKeyText->setText(keySet ? QStringLiteral("Configured") : QStringLiteral("Missing"));
    _cloudKeyRow->setSubtitle(
        keySet ? QStringLiteral("API key configured in Model Providers section")
               : QStringLiteral("Set an API key in Model Providers section to use cloud transcription"));

    // Local: the language and size choices.
    _languageMode->setValue(config.languageMode() == WhisperLanguageMode::englishOnly ? kEnglishOnly : kMultilingual);
    QList<QuilSelectItem> sizes;
    for (WhisperSize size : LocalWhisperConfig::sizesFor(config.languageMode())) {
        const QString name = LocalWhisperConfig(config.languageMode(), size).toModelName();
        QuilSelectItem item{whisperSizeName(size),
                            sizeLabel(size) + QStringLiteral(" (≈") + estimatedSize(name) + QLatin1Char(')')};
        if (_downloadedNames.contains(name))
            item.icon = QuilIcon::checkCircle;
        sizes.append(item);
    }
    _size->setItems(sizes);
    // A stored name outside the catalogue matches no size: the select asks for one.
    _size->setValue(entry ? whisperSizeName(config.size()) : QString());
    _deleteButton->setEnabled(entry && _downloadedNames.contains(modelName) && !_downloading);

    if (!entry) {
        _configSubtitle->setText(
            QStringLiteral("The stored model “%1” is not one Quillora offers: choose a language and a size.")
                .arg(modelName));
    } else {
        const QString file = WhisperGgmlModelHelper::modelFileName(modelName);
        _configSubtitle->setText(_installedSize
                                     ? QStringLiteral("Installed: ") + model_formatting::bytes(*_installedSize)
                                           + QStringLiteral(" • File: ") + file
                                     : QStringLiteral("Estimated download: ≈") + estimatedSize(modelName)
                                           + QStringLiteral(" • File: ") + file);
    }
    _syncStatus();
}

void ModelsScreen::_showStatusPage(int index)
{
    // Only the page shown takes room.
    _statusPage = index;
    for (int i = 0; i < _statusPages.size(); ++i)
        _statusPages[i]->setVisible(i == index);
}

void ModelsScreen::_syncStatus()
{
    const QString modelName = _inputs.settings->values().whisperModel;
    const bool known = WhisperGgmlModelHelper::find(modelName) != nullptr;
    const QString file = known ? WhisperGgmlModelHelper::modelFileName(modelName) : modelName;
    if (_downloading) {
        _showStatusPage(0);
        _downloadingLine->setText(QStringLiteral("Downloading ") + file + QStringLiteral("…"));
        const WhisperModelDownloadProgress progress = _progress.value_or(WhisperModelDownloadProgress{});
        _timeLeft->setText(model_formatting::downloadTimeLeft(progress));
        _progressText->setVisible(_progress.has_value());
        _progressText->setText(_progress ? model_formatting::downloadProgress(*_progress) : QString());
        _progressBar->setFraction(_progress ? _progress->fraction() : std::nullopt);
        _stop->setEnabled(!_stopRequested);
    } else if (_modelPresent) {
        _showStatusPage(1);
        _readyLine->setText(QStringLiteral("Model ") + file + QStringLiteral(" is ready")
                            + (_installedSize
                                   ? QStringLiteral(" (") + model_formatting::bytes(*_installedSize) + QLatin1Char(')')
                                   : QString())
                            + QLatin1Char('.'));
    } else {
        _showStatusPage(2);
        _missingLine->setText(known ? QStringLiteral("Model ") + file + QStringLiteral(" not found.")
                                    : QStringLiteral("Choose a size above to download a model."));
        _downloadButton->setVisible(known);
    }
}

QString ModelsScreen::statusText() const
{
    switch (_statusPage) {
    case 0: return _downloadingLine->text();
    case 1: return _readyLine->text();
    default: return _missingLine->text();
    }
}

void ModelsScreen::_onSettingsChanged()
{
    _sync();
    _scheduleListing();
}

void ModelsScreen::_scheduleListing()
{
    _fetchTimer->start();
}

void ModelsScreen::refreshProviderModels()
{
    _fetchTimer->stop();
    runDetached(_listModels(this));
}

QCoro::Task<void> ModelsScreen::_listModels(QPointer<ModelsScreen> self)
{
    const SettingsController& s = *self->_inputs.settings;
    if (s.values().aiMode == AiMode::gateway)
        co_return;
    if (s.values().llmProvider != LlmProvider::ollama && s.apiKey().isEmpty()) {
        self->_providerModels.clear();
        self->_syncProviders();
        co_return;
    }
    self->_fetchingModels = true;
    self->_fetchError.reset();
    self->_syncProviders();
    // Overlapping listings (the button and the timer): the one that ends last decides.
    const int generation = ++self->_listingGeneration;
    const ModelsScreen::FetchModels fetch = self->_inputs.fetchModels;
    std::optional<QStringList> models;
    std::optional<QString> error;
    try {
        auto task = fetch(s.apiKey(), s.values().ollamaBaseUrl, s.values().llmProvider);
        models = co_await std::move(task);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (models)
        self->_providerModels = *models;
    else
        self->_fetchError = error;
    if (generation == self->_listingGeneration)
        self->_fetchingModels = false;
    self->_syncProviders();
}

QCoro::Task<void> ModelsScreen::_checkStatus(QPointer<ModelsScreen> self)
{
    const QString modelName = self->_inputs.settings->values().whisperModel;
    const ModelFiles models = self->_inputs.models;
    bool present = false;
    std::optional<qint64> size;
    QSet<QString> downloaded;
    try {
        auto exists = models.exists(modelName);
        present = co_await std::move(exists);
    } catch (...) {
        present = false;
    }
    try {
        auto sizeTask = models.sizeBytes(modelName);
        size = co_await std::move(sizeTask);
    } catch (...) {
        size.reset();
    }
    try {
        auto namesTask = models.downloadedNames();
        downloaded = co_await std::move(namesTask);
    } catch (...) {
        downloaded.clear();
    }
    // A check for a model that is no longer the chosen one says nothing about the chosen one.
    if (!self || self->_inputs.settings->values().whisperModel != modelName)
        co_return;
    self->_modelPresent = present;
    self->_installedSize = present ? size : std::nullopt;
    self->_downloadedNames = downloaded;
    self->_syncEngine();
}

QCoro::Task<void> ModelsScreen::_download(QPointer<ModelsScreen> self)
{
    if (self->_downloading)
        co_return;
    self->_downloading = true;
    self->_stopRequested = false;
    self->_progress.reset();
    self->_sinceProgressRefresh.invalidate();
    self->_syncEngine();

    const QString modelName = self->_inputs.settings->values().whisperModel;
    const ModelFiles models = self->_inputs.models;
    const auto shouldCancel = [self] { return !self || self->_stopRequested; };
    const auto onProgress = [self](const WhisperModelDownloadProgress& progress) {
        if (!self)
            return;
        if (!progress.done && self->_sinceProgressRefresh.isValid()
            && self->_sinceProgressRefresh.elapsed() < kProgressRefreshMs)
            return;
        self->_progress = progress;
        self->_sinceProgressRefresh.start();
        self->_syncStatus();
    };
    std::optional<QString> toast;
    try {
        auto task = models.download(modelName, shouldCancel, onProgress);
        co_await std::move(task);
        if (self) {
            self->_modelPresent = true;
            if (self->_inputs.startWarmup)
                self->_inputs.startWarmup();
            toast = QStringLiteral("Model downloaded");
        }
    } catch (const DownloadCancelledException&) {
        toast = QStringLiteral("Download stopped");
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        devlog::write(QStringLiteral("Model download failed: ") + error);
        toast = QStringLiteral("Download failed: ") + error;
    }
    if (!self)
        co_return;
    self->_toast(*toast);
    auto check = _checkStatus(self);
    co_await std::move(check);
    if (!self)
        co_return;
    self->_downloading = false;
    self->_syncEngine();
}

QCoro::Task<void> ModelsScreen::_delete(QPointer<ModelsScreen> self)
{
    const QString modelName = self->_inputs.settings->values().whisperModel;
    if (!WhisperGgmlModelHelper::find(modelName))
        co_return;
    auto ask = QuilConfirmDialog::ask(self, QStringLiteral("Delete model?"),
                                      QStringLiteral("Delete ") + WhisperGgmlModelHelper::modelFileName(modelName)
                                          + QStringLiteral(" to free space? You can download it again later."),
                                      QStringLiteral("Cancel"), QStringLiteral("Delete"));
    const std::optional<bool> answer = co_await std::move(ask);
    if (!self || answer != true)
        co_return;
    const ModelFiles models = self->_inputs.models;
    std::optional<QString> failure;
    try {
        auto task = models.remove(modelName);
        co_await std::move(task);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (failure) {
        self->_toast(QStringLiteral("Failed to delete: ") + *failure);
        co_return;
    }
    self->_toast(QStringLiteral("Model deleted"));
    auto check = _checkStatus(self);
    co_await std::move(check);
}

QCoro::Task<void> ModelsScreen::_storeModelThenCheck(QPointer<ModelsScreen> self, QString modelName,
                                                     std::optional<QString> outputLanguage)
{
    std::shared_ptr<SettingsController> settings = self->_inputs.settings;
    if (outputLanguage) {
        auto language = settings->update(&UserSettings::outputLanguage, *outputLanguage);
        co_await std::move(language);
    }
    auto store = settings->update(&UserSettings::whisperModel, modelName);
    co_await std::move(store);
    if (!self)
        co_return;
    // What was known of the previous model says nothing about this one.
    self->_modelPresent = false;
    self->_installedSize.reset();
    self->_syncEngine();
    auto check = _checkStatus(self);
    co_await std::move(check);
}

void ModelsScreen::_chooseSize(const QString& sizeName)
{
    const auto size = sizeFromName(sizeName);
    if (!size)
        return;
    const LocalWhisperConfig current = LocalWhisperConfig::fromModelName(_inputs.settings->values().whisperModel);
    runDetached(
        _storeModelThenCheck(this, LocalWhisperConfig(current.languageMode(), *size).toModelName(), std::nullopt));
}

void ModelsScreen::_chooseLanguageMode(const QString& modeName)
{
    const WhisperLanguageMode mode =
        modeName == kEnglishOnly ? WhisperLanguageMode::englishOnly : WhisperLanguageMode::multilingual;
    const LocalWhisperConfig current = LocalWhisperConfig::fromModelName(_inputs.settings->values().whisperModel);
    WhisperSize size = current.size();
    if (mode == WhisperLanguageMode::englishOnly && size == WhisperSize::turbo)
        size = WhisperSize::large;
    const std::optional<QString> language =
        mode == WhisperLanguageMode::englishOnly ? std::optional(QStringLiteral("en")) : std::nullopt;
    runDetached(_storeModelThenCheck(this, LocalWhisperConfig(mode, size).toModelName(), language));
}

void ModelsScreen::_chooseEngineTab(const QString& tab)
{
    if (tab == kCloudTab) {
        runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::cloud));
    } else {
        runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::autoFallback));
        runDetached(_checkStatus(this));
    }
}

void ModelsScreen::_toast(const QString& message)
{
    if (_inputs.showToast)
        _inputs.showToast(message);
}
