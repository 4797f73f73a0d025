// The engine section's work on the model's file: reading its state, downloading, deleting.
#include "screens/models/engine_section.h"

#include "core/foundation/detached_task.h"
#include "core/foundation/dev_log.h"
#include "core/ui/components/quil_confirm_dialog.h"
#include "features/settings/settings_controller.h"

// Reads presence, size and the list of downloaded files in three separate waits, each with its own
// catch, so one failed read falls back to "absent", "no size" or "none" without losing the others.
// Results stay in locals until the end, so the status never shows a half-finished check. The
// section must be alive at the call, because it is read before the first wait.
QCoro::Task<void> EngineSection::_checkStatus(QPointer<EngineSection> self)
{
    const SpeechModel model = self->_inputs.settings->values().whisperModel;
    // Copied into the coroutine, because the section that owns the original may be destroyed
    // during a wait.
    const ModelFiles models = self->_inputs.models;
    bool present = false;
    std::optional<qint64> size;
    QSet<QString> downloaded;
    try {
        auto exists = models.exists(model);
        present = co_await std::move(exists);
    } catch (...) {
        present = false;
    }
    try {
        auto sizeTask = models.sizeBytes(model);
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
    if (!self || !(self->_inputs.settings->values().whisperModel == model))
        co_return;
    self->_status.present = present;
    // A size is kept only for a file found present, so the two fields agree even if the separate
    // reads did not.
    self->_status.installedSize = present ? size : std::nullopt;
    self->_status.downloadedNames = downloaded;
    self->sync();
}

// Runs one download from button to final state. QCoro tasks start at once, so the mark in
// downloading is set before the first wait and a second call returns early. That mark stays until
// the closing check has finished.
QCoro::Task<void> EngineSection::_download(QPointer<EngineSection> self)
{
    if (self->_status.downloading)
        co_return;
    const SpeechModel model = self->_inputs.settings->values().whisperModel;
    self->_status.downloading = model;
    self->_status.stopRequested = false;
    self->_status.progress.reset();
    // An invalid timer lets the first report through at once, whatever a previous download left
    // behind.
    self->_sinceProgressRefresh.invalidate();
    self->sync();

    const ModelFiles models = self->_inputs.models;
    // Polled by the download. Leaving the screen empties the guarded pointer, which cancels the
    // download just as the stop request does.
    const auto shouldCancel = [self] { return !self || self->_status.stopRequested; };
    const auto onProgress = [self](const WhisperModelDownloadProgress& progress) {
        if (!self)
            return;
        // With reports at 0, 120 and 250 ms, the first is shown, the second dropped and the third
        // shown, as 250 is not under 200. A final report is never dropped, so the display can
        // reach its end.
        if (!progress.done && self->_sinceProgressRefresh.isValid()
            && self->_sinceProgressRefresh.elapsed() < kProgressRefreshMs)
            return;
        self->_status.progress = progress;
        self->_sinceProgressRefresh.start();
        self->_syncStatus();
    };
    std::optional<QString> toast;
    try {
        auto task = models.download(model, shouldCancel, onProgress);
        co_await std::move(task);
        if (self) {
            self->_status.present = true;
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
    // Past this point the toast is set: success with a live section and both catches fill it. Only
    // a success after the section has gone leaves it empty.
    if (!self)
        co_return;
    self->_toast(*toast);
    auto check = _checkStatus(self);
    co_await std::move(check);
    if (!self)
        co_return;
    // Cleared after the check, so the page goes from downloading straight to the state just read
    // from disk.
    self->_status.downloading.reset();
    self->sync();
}

// Asks first, then removes the model that was chosen when the question was asked, even if the
// choice has changed since.
QCoro::Task<void> EngineSection::_delete(QPointer<EngineSection> self)
{
    const SpeechModel model = self->_inputs.settings->values().whisperModel;
    if (!model.known())
        co_return;
    auto ask = QuilConfirmDialog::ask(self->_screen, QStringLiteral("Delete model?"),
                                      QStringLiteral("Delete ") + model.fileName()
                                          + QStringLiteral(" to free space? You can download it again later."),
                                      QStringLiteral("Cancel"), QStringLiteral("Delete"));
    const std::optional<bool> answer = co_await std::move(ask);
    // A dialog closed without an answer gives an empty optional, which also differs from true and
    // so deletes nothing.
    if (!self || answer != true)
        co_return;
    const ModelFiles models = self->_inputs.models;
    std::optional<QString> failure;
    try {
        auto task = models.remove(model);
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

// Stores the choice, then looks for its file. The shared settings pointer is held here, so both
// writes go through even if the section is destroyed between them. The language, when given, is
// written before the model.
QCoro::Task<void> EngineSection::_storeModelThenCheck(QPointer<EngineSection> self, SpeechModel model,
                                                      std::optional<QString> outputLanguage)
{
    std::shared_ptr<SettingsController> settings = self->_inputs.settings;
    if (outputLanguage) {
        auto language = settings->update(&UserSettings::outputLanguage, *outputLanguage);
        co_await std::move(language);
    }
    auto store = settings->update(&UserSettings::whisperModel, model);
    co_await std::move(store);
    if (!self)
        co_return;
    // What was known of the previous model says nothing about this one.
    self->_status.present = false;
    self->_status.installedSize.reset();
    self->sync();
    auto check = _checkStatus(self);
    co_await std::move(check);
}
