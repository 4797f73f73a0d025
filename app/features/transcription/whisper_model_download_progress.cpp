/*
 * Derives the bytes left and the completed share from one report.
 */
#include "whisper_model_download_progress.h"

#include <algorithm>

std::optional<qint64> WhisperModelDownloadProgress::remainingBytes() const
{
    if (!totalBytes)
        return std::nullopt;
    // The inner max keeps clamp's upper bound from dropping below 0; 120 received of 100 leaves 0.
    return std::clamp<qint64>(*totalBytes - receivedBytes, 0, std::max<qint64>(*totalBytes, 0));
}

std::optional<double> WhisperModelDownloadProgress::fraction() const
{
    if (!totalBytes || *totalBytes <= 0)
        return std::nullopt;
    return std::clamp(double(receivedBytes) / double(*totalBytes), 0.0, 1.0);
}
