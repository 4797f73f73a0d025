#pragma once

#include "features/transcription/whisper_model_download_progress.h"

#include <QString>

#include <chrono>

// Texts of the models screen's download status.
namespace model_formatting {

// "1.5 GB", "466 MB", "12 KB", "512 B" (binary units, rounded to nearest).
QString bytes(qint64 count);
// "2 MB/s" for a positive speed; empty otherwise.
QString speed(double bytesPerSecond);
// "4:05" under an hour, "1:02:09" from one hour on.
QString timeLeft(std::chrono::seconds left);

// "120 MB left • ETA 1:05", "120 MB left", "ETA 1:05" or "Estimating…".
QString downloadTimeLeft(const WhisperModelDownloadProgress& progress);
// "120 MB / 466 MB (26%) • 2 MB/s" with a known total, else the received bytes alone.
QString downloadProgress(const WhisperModelDownloadProgress& progress);

} // namespace model_formatting
