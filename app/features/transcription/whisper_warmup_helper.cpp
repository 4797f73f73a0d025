#include "whisper_warmup_helper.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "core/platform/private_temp_directory.h"
#include "features/transcription/transcription_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

namespace {

QString writeWarmupFile()
{
    QFile asset(QString::fromLatin1(WhisperWarmupHelper::kAsset));
    if (!asset.open(QIODevice::ReadOnly))
        throw TranscriptionException(QStringLiteral("The warm-up recording is missing from the application"));
    const QByteArray bytes = asset.readAll();

    const QString path = privateTempDirectory() + QStringLiteral("/warmup_silent.wav");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TranscriptionException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace

QCoro::Task<void> WhisperWarmupHelper::warmup(std::shared_ptr<TranscriptionService> service)
{
    try {
        devlog::write(QStringLiteral("🔥 [WHISPER WARMUP] Starting background warmup..."));
        const QString path = writeWarmupFile();
        QElapsedTimer stopwatch;
        stopwatch.start();
        // The text is held until the end of the block: GCC 12 destroys the discarded result of
        // a co_await twice.
        const QString heard = co_await service->transcribe(path);
        Q_UNUSED(heard);
        devlog::write(QStringLiteral("✅ [WHISPER WARMUP] Completed in %1ms").arg(stopwatch.elapsed()));
    } catch (...) {
        devlog::write(QStringLiteral("⚠️ [WHISPER WARMUP] Failed: ")
                      + describeError(std::current_exception()).text);
        throw;
    }
}
