#pragma once

#include "features/transcription/whisper_model_config.h"
#include "features/transcription/whisper_model_downloader.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The catalogue of speech models: the accepted names, the file each maps to, the expected
// download sizes, and which models are on disk. Model files live in one per-user folder,
// $XDG_DATA_HOME/ondrelis/models (by default ~/.local/share/ondrelis/models).
class WhisperGgmlModelHelper {
public:
    struct Entry {
        const char* name;
        const char* filePart;
        LocalWhisperConfig config;
        qint64 expectedBytes; // the size shown before a download (rounded)
        bool listedWhenDownloaded;
        // The repository's file, byte for byte: its exact size and SHA-256 (hex).
        qint64 fileBytes;
        const char* sha256;
    };

    // The catalogue entry of a name; fails with "Unknown whisper model: " + name (an
    // InvalidArgument) for a name outside it.
    static const Entry& resolve(const QString& modelName);
    // The entry, or nullptr for an unknown name.
    static const Entry* find(const QString& modelName);
    static QList<const Entry*> entries();

    static QString modelFileName(const QString& modelName);
    static qint64 estimatedModelSizeBytes(const QString& modelName);

    // The folder of the model files, asked for once per process. Fails with
    // "Unable to get library directory" when the platform cannot say.
    static QString modelDirectory();
    static QCoro::Task<QString> modelPath(QString modelName);
    static QCoro::Task<bool> modelExists(QString modelName);
    static QCoro::Task<std::optional<qint64>> localModelSizeBytes(QString modelName);
    static QCoro::Task<QSet<QString>> downloadedModelNames();

    // Downloads from the build's model repository into the model folder, and removal (see
    // WhisperModelDownloader).
    static QCoro::Task<QString> downloadModelWithProgress(QString modelName,
                                                          WhisperModelDownloader::CancelCheck shouldCancel,
                                                          WhisperModelDownloader::ProgressHandler onProgress);
    static QCoro::Task<QString> downloadModel(QString modelName);
    static QCoro::Task<void> deleteModel(QString modelName);

    // Blocking forms for the engine's own workers.
    static QString modelPathSync(const QString& modelName);
};
