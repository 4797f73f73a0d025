#pragma once

#include "core/network/http_client.h"
#include "features/transcription/speech_model.h"
#include "whisper_model_download_progress.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Fetches speech models from the model repository into the model folder: resumable downloads
// with progress and a stop request, a plain whole-file download, and removal.
//
// While a download runs its bytes go to "<model file>.part"; the model file appears only by
// renaming a complete partial file, and a partial file left by a failed attempt is where the
// next attempt resumes (with a range request).
class WhisperModelDownloader {
public:
    // The exact file a download must give: its size and SHA-256 (lower-case hex).
    struct FilePin {
        qint64 bytes = 0;
        QByteArray sha256;
    };

    struct Options {
        // The repository's download location; a model's URL is this followed by its file name.
        QUrl repository;
        QString modelDirectory;
        // A download may take long but must not hang: it fails once nothing arrives for a while.
        HttpTimeouts timeouts{std::chrono::seconds(15), std::chrono::milliseconds(0), std::chrono::seconds(30)};
        // Free bytes on the disk of a folder, or none when the system cannot say.
        std::function<std::optional<qint64>(const QString& folder)> freeSpace;
        // The file each model must download to; by default the catalogue's published size and
        // checksum.
        std::function<std::optional<FilePin>(const SpeechModel& model)> pinFor;
    };

    // The build's repository and the user's model folder.
    static Options defaultOptions();

    explicit WhisperModelDownloader(Options options);

    using CancelCheck = std::function<bool()>;
    using ProgressHandler = std::function<void(const WhisperModelDownloadProgress&)>;

    // Yields the model's path once the file is complete. One download per model file runs in
    // the process: a second request joins the running one (its progress, its result); a stop
    // leaves it, and the download stops once every request has left. The partial file is held
    // exclusively, so another process's download of it fails at once; the finished file's
    // checksum is read from the disk before it replaces the model file in one step. shouldCancel is asked once per
    // received piece and every 100 ms while none arrives; when it says yes the partial file is deleted and the download
    // fails with a DownloadCancelledException. Reports go out at most every 200 ms, plus the last one. Fails before
    // writing anything when the disk lacks room for the rest of the file, or when the server announces another size
    // than the published file's; a finished body whose size differs from the announced one is not renamed into place. A
    // body that grows past the published size (a server that announces no length) is stopped and deleted, and so is a
    // finished file whose SHA-256 is not the published one.
    QCoro::Task<QString> downloadModelWithProgress(SpeechModel model, CancelCheck shouldCancel,
                                                   ProgressHandler onProgress);

    // Fetches the whole file in one request when the model file is absent (no progress, no
    // resume, no stop). An unsuccessful answer, or a file that is not the published one, fails
    // it and leaves nothing behind.
    QCoro::Task<QString> downloadModel(SpeechModel model);

    // Fetches a file that is not in the model catalogue (whisper.cpp's voice-activity model,
    // say) into the model folder in one request when it is absent, and checks it against its
    // pin as downloadModel does.
    QCoro::Task<QString> downloadFile(QUrl url, QString fileName, FilePin pin);

    // Deletes the model file when it exists; the partial file is left alone.
    QCoro::Task<void> deleteModel(SpeechModel model);

    // A repository's file: its location followed by the file's name.
    static QUrl fileUrl(const QUrl& repository, const QString& fileName);
    QUrl downloadUrl(const SpeechModel& model) const;
    QString modelPath(const SpeechModel& model) const;

private:
    QCoro::Task<QString> _downloadWithProgress(SpeechModel model, CancelCheck shouldCancel, ProgressHandler onProgress);
    // Opens the model's body from `offset` on (a range request when it is past 0); sets offset
    // back to 0 when the server sends the whole file, and fails on an unsuccessful answer.
    QCoro::Task<std::unique_ptr<HttpStream>> _openFrom(HttpClient& http, QUrl url, QString partPath,
                                                       qint64& offset) const;
    // Creates the model folder, then fails when its disk lacks the bytes still to come for the
    // file `label` names.
    void _ensureRoom(const QString& label, qint64 neededBytes) const;
    // Fails when the server announces a size other than the published file's.
    void _checkAnnounced(const QString& fileName, const std::optional<FilePin>& pin, std::optional<qint64> announced,
                         const QUrl& url) const;
    // `label` names the file in a message about the disk's room.
    QCoro::Task<QString> _downloadWhole(QUrl url, QString fileName, QString label, std::optional<FilePin> pin,
                                        qint64 expectedBytes);

    Options _options;
};
