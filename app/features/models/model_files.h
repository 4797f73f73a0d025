#pragma once

#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_downloader.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What the models screen does with speech model files: ask what is on disk, download with
// progress, delete. fromCatalogue() is the app's catalogue in the per-user model folder; tests
// hand in their own.
struct ModelFiles {
    std::function<QCoro::Task<bool>(SpeechModel model)> exists;
    std::function<QCoro::Task<std::optional<qint64>>(SpeechModel model)> sizeBytes;
    std::function<QCoro::Task<QSet<QString>>()> downloadedNames;
    std::function<QCoro::Task<QString>(SpeechModel model, WhisperModelDownloader::CancelCheck shouldCancel,
                                       WhisperModelDownloader::ProgressHandler onProgress)>
        download;
    std::function<QCoro::Task<void>(SpeechModel model)> remove;

    static ModelFiles fromCatalogue();
};
