/*
 * Checks the voice-activity model on disk against a pinned size and SHA-256, and downloads it when
 * it is missing or was removed for not matching. The work happens in ensure(), where a flag shared
 * by a fetcher and its copies turns away a second call while one is under way. An AppException
 * from the download ends in the developer log instead of reaching the caller.
 */
#include "voice_activity_model_fetcher.h"

#include "core/config/env.h"
#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/engine/whisper_engine.h"
#include "features/transcription/published_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

constexpr qint64 kPublishedBytes = 885098;
constexpr const char* kPublishedSha256 = "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987";

} // namespace

VoiceActivityModelFetcher::VoiceActivityModelFetcher(WhisperModelDownloader::Options downloads, QUrl repository)
    : _downloads(std::move(downloads)), _repository(std::move(repository))
{
}

VoiceActivityModelFetcher VoiceActivityModelFetcher::fromBuild()
{
    return VoiceActivityModelFetcher(WhisperModelDownloader::defaultOptions(),
                                     QUrl(QString::fromUtf8(env::voiceActivityModelRepositoryUrl)));
}

WhisperModelDownloader::FilePin VoiceActivityModelFetcher::publishedFile()
{
    return {kPublishedBytes, QByteArray(kPublishedSha256)};
}

QString VoiceActivityModelFetcher::modelPath() const
{
    // The same constant names the file here, in the URL and in the download, so the three stay in
    // step.
    return QDir(_downloads.modelDirectory).filePath(QLatin1String(WhisperEngine::voiceActivityFileName));
}

QUrl VoiceActivityModelFetcher::downloadUrl() const
{
    return WhisperModelDownloader::fileUrl(_repository, QLatin1String(WhisperEngine::voiceActivityFileName));
}

QCoro::Task<void> VoiceActivityModelFetcher::ensure()
{
    // No co_await stands between this test and setting the flag, so two calls on one event loop
    // cannot both get through. An empty repository URL turns fetching off.
    if (*_running || _repository.isEmpty())
        co_return;
    // Only locals from here on: the download may outlive the fetcher.
    const std::shared_ptr<bool> running = _running;
    *running = true;
    const QString path = modelPath();
    if (QFileInfo::exists(path)) {
        // A file that is not the published one (damaged, or placed by someone else) is
        // replaced; the engine leaves it out meanwhile.
        QFuture<std::optional<QString>> checking =
            QtConcurrent::run([path] { return published_files::problem(path, publishedFile()); });
        // The check runs on a pool thread, and awaiting it leaves the event loop free meanwhile.
        const std::optional<QString> problem = co_await checking;
        // No problem means the file stays. A bad file that cannot be removed also ends the run;
        // the flag is cleared here so that a later call can try again.
        if (!problem || !QFile::remove(path)) {
            *running = false;
            co_return;
        }
        published_files::forget(path);
        devlog::write(QStringLiteral("Voice-activity model replaced: ") + *problem);
    }
    WhisperModelDownloader downloader(_downloads);
    const QUrl url = downloadUrl();
    try {
        const QString placed =
            co_await downloader.downloadFile(url, QLatin1String(WhisperEngine::voiceActivityFileName), publishedFile());
        devlog::write(QStringLiteral("Voice-activity model downloaded: ") + placed);
    } catch (const AppException& error) {
        devlog::write(QStringLiteral("Voice-activity model not downloaded (dictation works without it): ")
                      + error.toString());
    }
    *running = false;
}
