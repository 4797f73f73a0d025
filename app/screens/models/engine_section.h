#pragma once

#include "features/models/model_files.h"
#include "screens/models/model_status.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QuilLabel;
class QuilPrimaryButton;
class QuilProgressBar;
class QuilSegmentedControl;
class QuilSelect;
class QuilSettingsRow;
class QuilSettingsSection;
class QuilStatusDot;
class QuilTextButton;
class SettingsController;

// The models screen's "Transcription Engine" section: local or cloud, the output language,
// and the local model's language and size with its file's state (download with progress, stop,
// delete). Every choice is written through the settings controller at once.
class EngineSection : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SettingsController> settings;
        ModelFiles models;
        std::function<void()> startWarmup;
        std::function<void(const QString& message)> showToast;
    };

    static constexpr int kProgressRefreshMs = 200;

    // The section's views are made with the screen as their owner's parent.
    EngineSection(Inputs inputs, QWidget* screen);

    QuilSettingsSection* view() const { return _section; }
    bool isDownloading() const { return _status.downloading.has_value(); }
    QString statusText() const;

    // Shows the settings as they are now.
    void sync();
    // Reads the chosen model's file state again (not while a download runs), unless the cloud
    // engine is chosen.
    void checkModel();

private:
    QWidget* _buildKeyStatus();
    QWidget* _buildChoices();
    QWidget* _buildStatus();
    QWidget* _buildDownloadingPage();
    void _syncOutputLanguage(bool multilingual);
    void _syncChoices();
    void _syncStatus();
    bool _cloudAvailable() const;
    bool _cloudSelected() const;
    void _chooseSize(const QString& sizeName);
    void _chooseLanguageMode(const QString& modeName);
    void _chooseEngineTab(const QString& tab);
    void _toast(const QString& message);
    // The tasks hold only a guarded pointer to the section across their waits: a screen left
    // while they run drops their results.
    static QCoro::Task<void> _checkStatus(QPointer<EngineSection> self);
    static QCoro::Task<void> _download(QPointer<EngineSection> self);
    static QCoro::Task<void> _delete(QPointer<EngineSection> self);
    static QCoro::Task<void> _storeModelThenCheck(QPointer<EngineSection> self, SpeechModel model,
                                                  std::optional<QString> outputLanguage);

    Inputs _inputs;
    QWidget* _screen;
    ModelStatus _status;
    ModelStatus::Page _shownPage = ModelStatus::Page::missing;
    QElapsedTimer _sinceProgressRefresh;
    bool _fallbackQueued = false;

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
    QWidget* _statusRow;
    QList<QWidget*> _statusPages;
    QuilLabel* _downloadingLine;
    QuilLabel* _timeLeft;
    QuilTextButton* _stop;
    QuilLabel* _progressText;
    QuilProgressBar* _progressBar;
    QuilLabel* _readyLine;
    QuilLabel* _missingLine;
    QuilPrimaryButton* _downloadButton;
    QuilSettingsSection* _section;
};
