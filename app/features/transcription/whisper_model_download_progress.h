#pragma once

#include "core/foundation/app_exceptions.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

// One report of a running model download.
struct WhisperModelDownloadProgress {
    // Bytes of the model present so far, including those kept from an interrupted attempt.
    qint64 receivedBytes = 0;
    // The expected size of the whole file, when known.
    std::optional<qint64> totalBytes;
    // Smoothed download speed; none until the first speed sample.
    std::optional<double> bytesPerSecond;
    // Estimated time left, in whole seconds.
    std::optional<std::chrono::seconds> eta;
    // True only on the last report of a successful download.
    bool done = false;

    // totalBytes − receivedBytes, kept within 0 … totalBytes.
    std::optional<qint64> remainingBytes() const;
    // receivedBytes / totalBytes within 0.0 … 1.0; none unless totalBytes is above 0.
    std::optional<double> fraction() const;
};

// A download stopped on request (the caller's shouldCancel said so).
class DownloadCancelledException : public AppException {
public:
    DownloadCancelledException()
        : AppException(QStringLiteral("DownloadCancelledException"), QStringLiteral("The download was stopped"))
    {
    }
};
