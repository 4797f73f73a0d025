#pragma once

#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_downloader.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The speech models on this machine. Model files live in one per-user folder,
// $XDG_DATA_HOME/ondrelis/models (by default ~/.local/share/ondrelis/models). What needs a
// model's file fails for a name outside the catalogue (see SpeechModel).
class WhisperGgmlModelHelper {
public:
    // The folder of the model files, asked for once per process. Fails with
    // "Unable to get library directory" when the platform cannot say.
    static QString modelDirectory();
    static QCoro::Task<QString> modelPath(SpeechModel model);
    static QCoro::Task<bool> modelExists(SpeechModel model);
    static QCoro::Task<std::optional<qint64>> localModelSizeBytes(SpeechModel model);
    // The names of the models on disk (one name per file: aliases are left out).
    static QCoro::Task<QSet<QString>> downloadedModelNames();

    // Downloads from the build's model repository into the model folder, and removal (see
    // WhisperModelDownloader).
    static QCoro::Task<QString> downloadModelWithProgress(SpeechModel model,
                                                          WhisperModelDownloader::CancelCheck shouldCancel,
                                                          WhisperModelDownloader::ProgressHandler onProgress);
    static QCoro::Task<QString> downloadModel(SpeechModel model);
    static QCoro::Task<void> deleteModel(SpeechModel model);

    // Blocking form for the engine's own workers.
    static QString modelPathSync(const SpeechModel& model);
};
