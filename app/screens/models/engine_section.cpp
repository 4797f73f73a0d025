/*
 * Builds the settings section for choosing between a local Whisper model and the cloud API, and
 * keeps it in step with the stored settings and the model status. The constructor creates the rows
 * once; sync() then shows the rows of the selected engine and fills them from the settings and
 * _status. The user's choices go the other way: the handlers start detached tasks that store a
 * setting or work on the model file, and leave the display to sync(), which has to run after a
 * change for the widgets to follow.
 */
#include "engine_section.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_confirm_dialog.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_progress_bar.h"
#include "core/ui/components/quil_segmented_control.h"
#include "core/ui/components/quil_select.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/components/quil_status_dot.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/theme/quil_theme.h"
#include "features/models/model_formatting.h"
#include "features/settings/settings_controller.h"
#include "features/settings/supported_languages.h"
#include "features/transcription/whisper_model_config.h"
#include "screens/models/model_views.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace model_views;

namespace {

// Values of the tabs and of the language select, not shown to the user. The handlers compare the
// chosen value with these, so labels can change freely while both sides keep using the same
// constants.
const QString kLocalTab = QStringLiteral("local");
const QString kCloudTab = QStringLiteral("cloud");
const QString kMultilingual = QStringLiteral("multilingual");
const QString kEnglishOnly = QStringLiteral("englishOnly");

// sizeFromName() searches only this list: a size left out here could still appear in the select,
// but choosing it would do nothing.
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

// The inverse of whisperSizeName(), found by trying each size, so there is no second table of
// names to maintain. A name that fits none gives nullopt.
std::optional<WhisperSize> sizeFromName(const QString& name)
{
    for (WhisperSize size : kAllSizes) {
        if (whisperSizeName(size) == name)
            return size;
    }
    return std::nullopt;
}

// A column without margins.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

EngineSection::EngineSection(Inputs inputs, QWidget* screen)
    : QObject(screen), _inputs(std::move(inputs)), _screen(screen)
{
    _engineTabs = new QuilSegmentedControl(
        {{kLocalTab, QStringLiteral("Local Whisper")}, {kCloudTab, QStringLiteral("Cloud API")}});
    _engineTabs->setObjectName(QStringLiteral("engineTabs"));
    connect(_engineTabs, &QuilSegmentedControl::valueChosen, this, &EngineSection::_chooseEngineTab);

    QList<QuilSegment> languages;
    // The segment value is the language code, so what valueChosen delivers can be stored as it is.
    for (const SupportedLanguage& language : outputLanguages())
        languages.append({language.code, language.label});
    _outputLanguage = new QuilSegmentedControl(languages);
    _outputLanguage->setObjectName(QStringLiteral("outputLanguageControl"));
    // _syncOutputLanguage() casts this effect back to QGraphicsOpacityEffect, so the control must
    // keep an effect of this type.
    _outputLanguage->setGraphicsEffect(new QGraphicsOpacityEffect(_outputLanguage));
    _outputLanguageRow = new QuilSettingsRow(QStringLiteral("Output Language"), QString(), _outputLanguage);
    connect(_outputLanguage, &QuilSegmentedControl::valueChosen, this, [this](const QString& code) {
        runDetached(_inputs.settings->update(&UserSettings::outputLanguage, code));
    });

    _cloudKeyRow = new QuilSettingsRow(QStringLiteral("API Key"), QString(), _buildKeyStatus());
    _cloudKeyRow->setObjectName(QStringLiteral("cloudKeyRow"));
    _configRow = new QuilSettingsRow(QStringLiteral("Model Configuration"), QString());
    _configRow->setObjectName(QStringLiteral("modelConfigurationRow"));
    _configRow->setSubtitleView(_buildChoices());
    _statusRow = _buildStatus();

    _section = new QuilSettingsSection(QStringLiteral("Transcription Engine"),
                                       {_outputLanguageRow, _cloudKeyRow, _configRow, _statusRow}, _engineTabs);
    _section->setObjectName(QStringLiteral("transcriptionEngineSection"));
}

QWidget* EngineSection::_buildKeyStatus()
{
    auto* keyStatus = new QWidget;
    auto* keyLayout = new QHBoxLayout(keyStatus);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(QuilUiTokens::spaceS);
    _cloudKeyDot = new QuilStatusDot(quilTheme(_screen).colors.error, 10, keyStatus);
    _cloudKeyText = new QuilLabel(QString(), keyStatus);
    _cloudKeyText->setObjectName(QStringLiteral("cloudKeyState"));
    _cloudKeyText->setTextStyle([](const QuilTheme& t) { return t.text.labelLarge.withColor(t.colors.onSurface); });
    keyLayout->addWidget(_cloudKeyDot, 0, Qt::AlignVCenter);
    keyLayout->addWidget(_cloudKeyText, 0, Qt::AlignVCenter);
    return keyStatus;
}

// The language and size choices with the delete button, under the configuration's subtitle.
QWidget* EngineSection::_buildChoices()
{
    _languageMode = new QuilSelect(
        {{kMultilingual, QStringLiteral("Multilingual")}, {kEnglishOnly, QStringLiteral("English-Only")}});
    _languageMode->setObjectName(QStringLiteral("languageModeSelect"));
    _languageMode->setAccessibleName(QStringLiteral("Language"));
    // No sizes yet: which ones exist depends on the language mode, so _syncChoices() fills the
    // list.
    _size = new QuilSelect({}, QString(), QStringLiteral("Choose a size"));
    _size->setObjectName(QStringLiteral("sizeSelect"));
    _size->setAccessibleName(QStringLiteral("Size"));
    _deleteButton = iconButton(QuilIcon::deleteIcon, QStringLiteral("Delete downloaded model to free space"),
                               QStringLiteral("deleteModelButton"), nullptr);
    _deleteButton->setForeground([](const QuilTheme& t) { return t.colors.error; });
    connect(_languageMode, &QuilSelect::valueChosen, this, &EngineSection::_chooseLanguageMode);
    connect(_size, &QuilSelect::valueChosen, this, &EngineSection::_chooseSize);
    connect(_deleteButton, &QAbstractButton::clicked, this, [this] { runDetached(_delete(this)); });

    auto* choices = new QWidget;
    auto* grid = new QGridLayout(choices);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(QuilUiTokens::spaceS);
    grid->setVerticalSpacing(QuilUiTokens::spaceXs);
    auto* languageCaption = smallLabel(QStringLiteral("languageCaption"), choices);
    languageCaption->setText(QStringLiteral("Language"));
    auto* sizeCaption = smallLabel(QStringLiteral("sizeCaption"), choices);
    sizeCaption->setText(QStringLiteral("Size"));
    grid->addWidget(languageCaption, 0, 0);
    grid->addWidget(sizeCaption, 0, 1);
    grid->addWidget(_languageMode, 1, 0);
    grid->addWidget(_size, 1, 1);
    // The third column gets no stretch, so the two selects share the spare width and the button
    // keeps its own size.
    grid->addWidget(_deleteButton, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* configColumn = new QWidget;
    QVBoxLayout* configLayout = column(configColumn, QuilUiTokens::spaceM);
    _configSubtitle = smallLabel(QStringLiteral("modelConfigurationSubtitle"), configColumn);
    _configSubtitle->setWordWrap(true);
    configLayout->addWidget(_configSubtitle);
    configLayout->addWidget(choices);
    return configColumn;
}

// The model's status: downloading, ready, or missing with its download button.
QWidget* EngineSection::_buildStatus()
{
    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("modelStatus"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(QuilUiTokens::spaceL, QuilUiTokens::spaceM, QuilUiTokens::spaceL,
                                     QuilUiTokens::spaceL);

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

    // In the order of ModelStatus::Page.
    _statusPages = {_buildDownloadingPage(), readyPage, missingPage};
    for (QWidget* page : _statusPages) {
        // The parent comes before setVisible(): a widget shown without one would open as a window
        // of its own. The missing page is the one shown until the first _syncStatus().
        page->setParent(status);
        statusLayout->addWidget(page);
        page->setVisible(page == missingPage);
    }
    return status;
}

QWidget* EngineSection::_buildDownloadingPage()
{
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page, QuilUiTokens::spaceS);
    _downloadingLine = bodyLabel(QStringLiteral("downloadingLine"), page);
    _timeLeft = smallLabel(QStringLiteral("downloadTimeLeft"), page);
    _stop = new QuilTextButton(QStringLiteral("Stop"), page);
    _stop->setObjectName(QStringLiteral("stopDownloadButton"));
    _stop->setOutlined(true);
    connect(_stop, &QAbstractButton::clicked, this, [this] {
        // The click only raises the flag and locks the button; _syncStatus() keeps it locked for
        // as long as the flag is set.
        _status.stopRequested = true;
        _stop->setEnabled(false);
    });
    auto* head = new QHBoxLayout;
    head->setSpacing(QuilUiTokens::spaceM);
    head->addWidget(_downloadingLine, 1);
    head->addWidget(_timeLeft, 0, Qt::AlignVCenter);
    head->addWidget(_stop, 0, Qt::AlignVCenter);
    _progressText = smallLabel(QStringLiteral("downloadProgressText"), page);
    _progressBar = new QuilProgressBar(page);
    _progressBar->setObjectName(QStringLiteral("downloadProgressBar"));
    layout->addLayout(head);
    layout->addWidget(_progressText);
    layout->addWidget(_progressBar);
    return page;
}

// Cloud transcription needs both settings: direct AI mode and OpenAI as the provider. Whether a
// key is stored plays no part, so the cloud tab can be chosen first, and its key row then reports
// the key as missing.
bool EngineSection::_cloudAvailable() const
{
    const UserSettings& s = _inputs.settings->values();
    return s.aiMode == AiMode::direct && s.llmProvider == LlmProvider::openAi;
}

// The stored mode alone doesn't decide. With cloud stored and another provider chosen this is
// false, and sync() shows the local engine even before the stored mode has been changed.
bool EngineSection::_cloudSelected() const
{
    return _inputs.settings->values().whisperMode == WhisperMode::cloud && _cloudAvailable();
}

// Reads the settings and _status afresh and sets the widgets from them, so repeated calls with the
// same state give the same display.
void EngineSection::sync()
{
    const QuilTheme& theme = quilTheme(_screen);
    const SettingsController& s = *_inputs.settings;
    const bool cloudAvailable = _cloudAvailable();
    const bool cloud = _cloudSelected();

    _engineTabs->setSegmentDisabled(kCloudTab, !cloudAvailable);
    _engineTabs->setSelected(cloud ? kCloudTab : kLocalTab);
    // A cloud engine the settings no longer allow goes back to the local one after this frame.
    if (s.values().whisperMode == WhisperMode::cloud && !cloudAvailable && !_fallbackQueued) {
        // Several syncs may run before the timer fires; the flag lets just one fallback wait.
        _fallbackQueued = true;
        QTimer::singleShot(0, this, [this] {
            _fallbackQueued = false;
            // Asked again, as the settings may have changed in the meantime: if the provider is
            // back to OpenAI by now, the cloud choice is kept.
            if (_inputs.settings->values().whisperMode == WhisperMode::cloud && !_cloudAvailable()) {
                runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::autoFallback));
                // The local rows come into use, so the model's state has to be looked up;
                // checkModel() skips this while cloud is stored.
                runDetached(_checkStatus(this));
            }
        });
    }

    const LocalWhisperConfig config = s.values().whisperModel.config();
    // The cloud counts as multilingual whatever local model is stored, so an English-only model
    // limits the language just for the local engine.
    _syncOutputLanguage(cloud || config.languageMode() == WhisperLanguageMode::multilingual);

    _section->setRowVisible(_cloudKeyRow, cloud);
    _section->setRowVisible(_configRow, !cloud);
    _section->setRowVisible(_statusRow, !cloud);

    // Cloud: whether the key is there.
    const bool keySet = !s.apiKey().trimmed().isEmpty();
    // keySet means there is something besides white space; whether the provider accepts the key is
    // not tested here.
    _cloudKeyDot->setColor(keySet ? theme.colors.primary : theme.colors.error);
    _cloudKeyText->setText(keySet ? QStringLiteral("Configured") : QStringLiteral("Missing"));
    _cloudKeyRow->setSubtitle(
        keySet ? QStringLiteral("API key configured in Model Providers section")
               : QStringLiteral("Set an API key in Model Providers section to use cloud transcription"));

    _syncChoices();
    _syncStatus();
}

// Without a multilingual engine the control is fixed to en, disabled and dimmed. This changes only
// what is displayed, not the stored language: with de stored and an English-only local model the
// control shows en, and de again under the cloud engine.
void EngineSection::_syncOutputLanguage(bool multilingual)
{
    const QString code = multilingual ? _inputs.settings->values().outputLanguage : QStringLiteral("en");
    _outputLanguage->setSelected(code);
    _outputLanguage->setEnabled(multilingual);
    static_cast<QGraphicsOpacityEffect*>(_outputLanguage->graphicsEffect())->setOpacity(multilingual ? 1.0 : 0.6);
    if (code == QLatin1String("auto")) {
        _outputLanguageRow->setSubtitle(QStringLiteral("Speak any language — output matches what you say"));
    } else {
        // A code not in the list is shown as it is: a stored xx would read "translated to xx".
        const auto language = outputLanguageByCode(code);
        _outputLanguageRow->setSubtitle(QStringLiteral("Speak any language — output is translated to ")
                                        + (language ? language->label : code));
    }
}

// Local: the language and size choices.
void EngineSection::_syncChoices()
{
    const SpeechModel& model = _inputs.settings->values().whisperModel;
    const LocalWhisperConfig config = model.config();
    _languageMode->setValue(config.languageMode() == WhisperLanguageMode::englishOnly ? kEnglishOnly : kMultilingual);
    // Rebuilt on each sync, since the sizes depend on the language mode and the check marks on the
    // downloaded models.
    QList<QuilSelectItem> sizes;
    for (WhisperSize size : LocalWhisperConfig::sizesFor(config.languageMode())) {
        // Downloads are recorded by model name, so each size is first turned into the model it
        // would select in this language mode.
        const SpeechModel choice = SpeechModel::of(LocalWhisperConfig(config.languageMode(), size));
        QuilSelectItem item{whisperSizeName(size), ModelStatus::sizeChoice(sizeLabel(size), choice)};
        if (_status.downloadedNames.contains(choice.name()))
            item.icon = QuilIcon::checkCircle;
        sizes.append(item);
    }
    _size->setItems(sizes);
    // A stored name outside the catalogue matches no size: the select asks for one.
    _size->setValue(model.known() ? whisperSizeName(config.size()) : QString());
    // Enabled for a catalogue model whose name is among the downloaded ones, and never during a
    // download, whichever model that is for.
    _deleteButton->setEnabled(model.known() && _status.downloadedNames.contains(model.name()) && !_status.downloading);
    // The choice holds while its file downloads.
    _languageMode->setEnabled(!_status.downloading);
    _size->setEnabled(!_status.downloading);
    _configSubtitle->setText(_status.configuration(model));
}

void EngineSection::_syncStatus()
{
    const SpeechModel& model = _inputs.settings->values().whisperModel;
    const ModelStatus::Page page = _status.page();
    // Kept for statusText(), which reads the line of the page last filled, even if _status has
    // moved on since.
    _shownPage = page;
    for (int i = 0; i < _statusPages.size(); ++i) // only the page shown takes room
        _statusPages[i]->setVisible(i == int(page));
    const QString line = _status.line(model);
    switch (page) {
    case ModelStatus::Page::downloading: {
        _downloadingLine->setText(line);
        // Before the first report there is no progress: the time left is worked out from an empty
        // value, the progress text is hidden and the bar gets no fraction. A report may lack a
        // fraction too.
        const std::optional<WhisperModelDownloadProgress>& progress = _status.progress;
        _timeLeft->setText(model_formatting::downloadTimeLeft(progress.value_or(WhisperModelDownloadProgress{})));
        _progressText->setVisible(progress.has_value());
        _progressText->setText(progress ? model_formatting::downloadProgress(*progress) : QString());
        _progressBar->setFraction(progress ? progress->fraction() : std::nullopt);
        _stop->setEnabled(!_status.stopRequested);
        break;
    }
    case ModelStatus::Page::ready: _readyLine->setText(line); break;
    case ModelStatus::Page::missing:
        _missingLine->setText(line);
        // For a name outside the catalogue no download is offered, just the line.
        _downloadButton->setVisible(model.known());
        break;
    }
}

QString EngineSection::statusText() const
{
    switch (_shownPage) {
    case ModelStatus::Page::downloading: return _downloadingLine->text();
    case ModelStatus::Page::ready: return _readyLine->text();
    case ModelStatus::Page::missing: return _missingLine->text();
    }
    return QString();
}

// Does nothing during a download or while cloud is stored. It looks at the stored mode, not at
// _cloudSelected(): with cloud stored but no longer available, the fallback in sync() starts the
// check itself.
void EngineSection::checkModel()
{
    if (_inputs.settings->values().whisperMode != WhisperMode::cloud && !_status.downloading)
        runDetached(_checkStatus(this));
}

void EngineSection::_chooseSize(const QString& sizeName)
{
    const auto size = sizeFromName(sizeName);
    if (!size)
        return;
    const LocalWhisperConfig current = _inputs.settings->values().whisperModel.config();
    // The language mode is carried over and no output language is passed along: choosing small in
    // English-only mode gives the English-only small model.
    runDetached(
        _storeModelThenCheck(this, SpeechModel::of(LocalWhisperConfig(current.languageMode(), *size)), std::nullopt));
}

void EngineSection::_chooseLanguageMode(const QString& modeName)
{
    const WhisperLanguageMode mode =
        modeName == kEnglishOnly ? WhisperLanguageMode::englishOnly : WhisperLanguageMode::multilingual;
    const LocalWhisperConfig current = _inputs.settings->values().whisperModel.config();
    WhisperSize size = current.size();
    // Turbo isn't used in English-only mode, so large takes its place: multilingual turbo becomes
    // English-only large, while small stays small. Going back to multilingual keeps large, as the
    // earlier turbo isn't remembered.
    if (mode == WhisperLanguageMode::englishOnly && size == WhisperSize::turbo)
        size = WhisperSize::large;
    // English-only hands over en as the output language to go with the model; multilingual hands
    // over none.
    const std::optional<QString> language =
        mode == WhisperLanguageMode::englishOnly ? std::optional(QStringLiteral("en")) : std::nullopt;
    runDetached(_storeModelThenCheck(this, SpeechModel::of(LocalWhisperConfig(mode, size)), language));
}

void EngineSection::_chooseEngineTab(const QString& tab)
{
    if (tab == kCloudTab) {
        runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::cloud));
    } else {
        // Local is stored as autoFallback, the same value the fallback in sync() writes. The check
        // follows because the local rows show the model's state, and checkModel() skips it while
        // cloud is stored.
        runDetached(_inputs.settings->update(&UserSettings::whisperMode, WhisperMode::autoFallback));
        runDetached(_checkStatus(this));
    }
}

void EngineSection::_toast(const QString& message)
{
    // showToast is optional; without it the message is dropped.
    if (_inputs.showToast)
        _inputs.showToast(message);
}
