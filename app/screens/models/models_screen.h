#pragma once

#include "features/cleanup/llm_provider.h"
#include "features/hotkey/global_shortcut_setting_row.h"
#include "features/models/model_files.h"
#include "features/transcription/whisper_model_download_progress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Observable;
class QLabel;
class QTimer;
class QuilLabel;
class QuilProgressBar;
class QuilSegmentedControl;
class QuilSelect;
class QuilSettingsRow;
class QuilSettingsSection;
class QuilStatusDot;
class QuilTextButton;
class QuilTextField;
class QuilCircularWaveLoader;
class QuilPrimaryButton;
class SettingsController;

// The models screen: the dictation shortcut; the language model that cleans the text (mode,
// provider, key or Ollama server, model with suggestions from the provider); and the speech
// engine with its local model: language and size, download with progress, stop, delete.
// Every choice is written through the settings controller at once.
class ModelsScreen : public QWidget {
    Q_OBJECT
public:
    using FetchModels =
        std::function<QCoro::Task<QStringList>(QString apiKey, QString ollamaBaseUrl, LlmProvider provider)>;

    struct Inputs {
        std::shared_ptr<SettingsController> settings;
        // Rebuilds when the account changes (may be none).
        std::shared_ptr<Observable> auth;
        GlobalShortcutSettingRow::ChangeRequest onHotkeyChangeRequested;
        ModelFiles models;
        FetchModels fetchModels;
        std::function<void()> startWarmup;
        std::function<void(const QString& message)> showToast;
    };

    static constexpr int kListingDebounceMs = 500;
    static constexpr int kProgressRefreshMs = 200;

    explicit ModelsScreen(Inputs inputs, QWidget* parent = nullptr);
    ~ModelsScreen() override;

    GlobalShortcutSettingRow* shortcutRow() const { return _shortcutRow; }

    // What the screen shows now (tests and the accessibility tree read these).
    bool isDownloading() const { return _downloading; }
    bool isFetchingModels() const { return _fetchingModels; }
    const QStringList& providerModels() const { return _providerModels; }
    QString statusText() const;

    // Runs a provider model listing now (the refresh button).
    void refreshProviderModels();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildProviders();
    QWidget* _buildEngine();
    void _sync();
    void _syncProviders();
    void _syncEngine();
    void _syncStatus();
    void _showStatusPage(int index);
    void _onSettingsChanged();
    void _scheduleListing();
    // The screen's tasks hold only a guarded pointer to it across their waits: a screen left
    // while they run drops their results.
    static QCoro::Task<void> _listModels(QPointer<ModelsScreen> self);
    static QCoro::Task<void> _checkStatus(QPointer<ModelsScreen> self);
    static QCoro::Task<void> _download(QPointer<ModelsScreen> self);
    static QCoro::Task<void> _delete(QPointer<ModelsScreen> self);
    static QCoro::Task<void> _storeModelThenCheck(QPointer<ModelsScreen> self, QString modelName,
                                                  std::optional<QString> outputLanguage);
    void _chooseSize(const QString& sizeName);
    void _chooseLanguageMode(const QString& modeName);
    void _chooseEngineTab(const QString& tab);
    void _toast(const QString& message);
    bool _cloudAvailable() const;
    bool _cloudSelected() const;

    Inputs _inputs;

    // Screen state.
    bool _downloading = false;
    bool _modelPresent = false;
    std::optional<qint64> _installedSize;
    std::optional<WhisperModelDownloadProgress> _progress;
    QElapsedTimer _sinceProgressRefresh;
    QSet<QString> _downloadedNames;
    bool _stopRequested = false;
    QStringList _providerModels;
    bool _fetchingModels = false;
    std::optional<QString> _fetchError;
    QTimer* _fetchTimer;
    int _listingGeneration = 0;
    bool _fallbackQueued = false;
    bool _shownBefore = false;

    // Views.
    GlobalShortcutSettingRow* _shortcutRow;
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
    QuilSettingsSection* _providersSection;
    QuilSettingsSection* _engineSection;
    QWidget* _statusRow;

    QuilSegmentedControl* _engineTabs;
    QuilSettingsRow* _outputLanguageRow;
    QuilSegmentedControl* _outputLanguage;
    QuilSettingsRow* _cloudKeyRow;
    QuilStatusDot* _cloudKeyDot;
    QuilLabel* _cloudKeyText;
    QuilSettingsRow* _configRow;
    QuilLabel* _configSubtitle;
    QuilSelect* _languageMode;
    QuilSelect* _size;
    QuilTextButton* _deleteButton;
    QList<QWidget*> _statusPages;
    int _statusPage = 2;
    QuilLabel* _downloadingLine;
    QuilLabel* _timeLeft;
    QuilTextButton* _stop;
    QuilLabel* _progressText;
    QuilProgressBar* _progressBar;
    QuilLabel* _readyLine;
    QuilLabel* _missingLine;
    QuilPrimaryButton* _downloadButton;
};
