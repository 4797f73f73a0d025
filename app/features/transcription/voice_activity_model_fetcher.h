#pragma once

#include "features/transcription/whisper_model_downloader.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

// Puts whisper.cpp's voice-activity model (Silero) next to the speech models when it is
// missing: with it, live dictation skips audio without speech and invents no words from silence
// or noise; without it (offline, say) dictation works as before, so a failed fetch is only
// logged and the next warm-up tries again.
class VoiceActivityModelFetcher {
public:
    // `downloads` gives the model folder and the download's limits; `repository` is the VAD
    // model repository's download location (a file's URL is this followed by its name).
    VoiceActivityModelFetcher(WhisperModelDownloader::Options downloads, QUrl repository);

    // The build's VAD model repository and the user's model folder.
    static VoiceActivityModelFetcher fromBuild();

    // The published file: its size and SHA-256.
    static WhisperModelDownloader::FilePin publishedFile();
    QString modelPath() const;
    QUrl downloadUrl() const;

    // Downloads the model unless it is there or a download already runs. Never fails.
    QCoro::Task<void> ensure();

private:
    WhisperModelDownloader::Options _downloads;
    QUrl _repository;
    std::shared_ptr<bool> _running = std::make_shared<bool>(false);
};
