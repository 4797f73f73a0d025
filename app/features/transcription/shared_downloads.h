#pragma once

#include "features/transcription/whisper_model_download_progress.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// One download per destination file in the process. A request for a file that is already
// being downloaded joins that download: it is told the progress so far and from then on, and
// it ends with the same result. The download itself stops only once every request that joined
// it has asked to stop; a request that asks to stop ends at once with a
// DownloadCancelledException.
namespace shared_downloads {

using CancelCheck = std::function<bool()>;
using ProgressHandler = std::function<void(const WhisperModelDownloadProgress&)>;
// Starts the download itself, with the stop check and progress handler of all its requests.
using Run = std::function<QCoro::Task<QString>(CancelCheck shouldCancel, ProgressHandler onProgress)>;

QCoro::Task<QString> join(QString destination, Run run, CancelCheck shouldCancel, ProgressHandler onProgress);

// Downloads under way (for tests).
int runningCount();

} // namespace shared_downloads
