/*
 * Turns byte counts, rates and durations into short status texts. The two download texts are
 * assembled from the three basic ones, so a change of units or rounding in bytes() shows in
 * speeds, remaining amounts and totals alike. A progress value that is absent selects a shorter
 * text and is not an error.
 */
#include "model_formatting.h"

#include <algorithm>
#include <cmath>

namespace model_formatting {

// The unit is chosen before rounding, so a count just under a boundary keeps the smaller unit:
// 1048575 bytes gives "1024 KB".
QString bytes(qint64 count)
{
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = kKiB * 1024.0;
    constexpr double kGiB = kMiB * 1024.0;
    const double n = double(count);
    if (n >= kGiB)
        return QString::number(n / kGiB, 'f', 1) + QStringLiteral(" GB");
    if (n >= kMiB)
        return QString::number(std::llround(n / kMiB)) + QStringLiteral(" MB");
    if (n >= kKiB)
        return QString::number(std::llround(n / kKiB)) + QStringLiteral(" KB");
    return QString::number(count) + QStringLiteral(" B");
}

QString speed(double bytesPerSecond)
{
    // The negated comparison also catches NaN, which a plain "<= 0" would let through to
    // llround().
    if (!(bytesPerSecond > 0))
        return QString();
    return bytes(std::llround(bytesPerSecond)) + QStringLiteral("/s");
}

QString timeLeft(std::chrono::seconds left)
{
    const qint64 total = std::max<qint64>(left.count(), 0);
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 seconds = total % 60;
    // Every field after the first is padded to two digits: 3729 seconds split into 1, 2 and 9 and
    // read "1:02:09".
    const QString ss = QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(ss);
}

QString downloadTimeLeft(const WhisperModelDownloadProgress& progress)
{
    const std::optional<qint64> remaining = progress.remainingBytes();
    if (remaining && progress.eta)
        return bytes(*remaining) + QStringLiteral(" left • ETA ") + timeLeft(*progress.eta);
    if (remaining)
        return bytes(*remaining) + QStringLiteral(" left");
    if (progress.eta)
        return QStringLiteral("ETA ") + timeLeft(*progress.eta);
    return QStringLiteral("Estimating…");
}

QString downloadProgress(const WhisperModelDownloadProgress& progress)
{
    // Leaving early on a zero total also keeps the division below valid.
    if (!progress.totalBytes || *progress.totalBytes <= 0)
        return bytes(progress.receivedBytes);
    // The clamp holds the figure at 100 when more bytes arrive than the total announced.
    const double percent =
        std::clamp(double(progress.receivedBytes) * 100.0 / double(*progress.totalBytes), 0.0, 100.0);
    QString text = bytes(progress.receivedBytes) + QStringLiteral(" / ") + bytes(*progress.totalBytes)
                   + QStringLiteral(" (") + QString::number(std::lround(percent)) + QStringLiteral("%)");
    // speed() is empty for a rate of zero, so a stalled download gets no dangling separator.
    const QString rate = progress.bytesPerSecond ? speed(*progress.bytesPerSecond) : QString();
    if (!rate.isEmpty())
        text += QStringLiteral(" • ") + rate;
    return text;
}

} // namespace model_formatting
