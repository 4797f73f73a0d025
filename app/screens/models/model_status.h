#pragma once

#include "features/transcription/speech_model.h"
#include "features/transcription/whisper_model_download_progress.h"

#include <QSet>
#include <QString>

#include <optional>

// What the models screen knows of the chosen speech model's file, and what it says about it,
// without widgets.
struct ModelStatus {
    enum class Page { downloading, ready, missing };

    // The model whose file is downloading: the chosen one when the download began.
    std::optional<SpeechModel> downloading;
    bool stopRequested = false;
    // The chosen model's file is there, with this size.
    bool present = false;
    std::optional<qint64> installedSize;
    // The download's latest progress (none before its first report).
    std::optional<WhisperModelDownloadProgress> progress;
    // The catalogue's models whose files are there.
    QSet<QString> downloadedNames;

    Page page() const;
    // The status line of the page shown for the chosen model (while a download runs, for the
    // model being downloaded).
    QString line(const SpeechModel& model) const;
    // The model configuration row's subtitle.
    QString configuration(const SpeechModel& model) const;
    // A size choice's label: its name and estimated download.
    static QString sizeChoice(const QString& label, const SpeechModel& model);
};
