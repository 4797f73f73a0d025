/*
 * Lets several requests for one destination share a single download. join wraps the caller's
 * callbacks in a Request, enlist attaches it to the running Download or starts one, and drive runs
 * that to its end while each follow polls for the outcome. The download is cancelled once all its
 * requests have left. No lock guards the table or the requests, so everything here has to run on
 * one thread.
 */
#include "shared_downloads.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/detached_task.h"

#include <QHash>
#include <QList>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace {

// One caller's share in a download. `left` goes from false to true and is not set back, so a
// caller that cancelled cannot be counted again.
struct Request {
    shared_downloads::CancelCheck shouldCancel;
    shared_downloads::ProgressHandler onProgress;
    bool left = false;
};

struct Download {
    QList<std::shared_ptr<Request>> requests;
    std::optional<WhisperModelDownloadProgress> lastProgress;
    bool finished = false;
    // Stays true once set, even if a new request joins: the run may already have been told to
    // stop. follow uses it to tell this ending from a real failure.
    bool stoppedByEveryone = false;
    QString result;
    std::exception_ptr error;

    // Looks at the flags without asking the callers, unlike everyoneLeft.
    bool anyoneStays() const
    {
        return std::any_of(requests.cbegin(), requests.cend(), [](const auto& r) { return !r->left; });
    }

    // Asks each request whether it wants to stop; true once none is left.
    bool everyoneLeft()
    {
        // The loop does not stop at the first request that stays, so each one that wants out is
        // marked in the same round. A request without a cancel check stays to the end.
        bool anyoneStays = false;
        for (const auto& request : std::as_const(requests)) {
            if (!request->left && request->shouldCancel && request->shouldCancel()) {
                request->left = true;
            }
            anyoneStays = anyoneStays || !request->left;
        }
        stoppedByEveryone = stoppedByEveryone || !anyoneStays;
        return stoppedByEveryone;
    }

    void report(const WhisperModelDownloadProgress& progress)
    {
        lastProgress = progress;
        // Iterates over a copy, because a handler may join the same destination and so append to
        // the list while it is being walked.
        const QList<std::shared_ptr<Request>> now = requests;
        for (const auto& request : now) {
            if (!request->left && request->onProgress)
                request->onProgress(progress);
        }
    }
};

QHash<QString, std::shared_ptr<Download>>& running()
{
    static QHash<QString, std::shared_ptr<Download>> table;
    return table;
}

// Runs the download for all its requests. Only shared state crosses into the coroutines.
QCoro::Task<void> drive(std::shared_ptr<const QString> destination, std::shared_ptr<Download> download,
                        std::shared_ptr<shared_downloads::Run> run)
{
    // The callbacks hold the download weakly, so a run that keeps them does not keep it alive. If
    // it is gone, the cancel check answers yes and progress is dropped.
    const std::weak_ptr<Download> weak = download;
    shared_downloads::CancelCheck cancel = [weak] {
        const auto d = weak.lock();
        return !d || d->everyoneLeft();
    };
    shared_downloads::ProgressHandler progress = [weak](const WhisperModelDownloadProgress& p) {
        if (const auto d = weak.lock())
            d->report(p);
    };
    try {
        // Called inside the try block, so an exception thrown before the first wait is also kept
        // for the followers.
        QCoro::Task<QString> downloading = (*run)(std::move(cancel), std::move(progress));
        download->result = co_await std::move(downloading);
    } catch (...) {
        download->error = std::current_exception();
    }
    // Set after success and failure alike, since the followers wait on it. The table entry goes in
    // the same step, so whoever sees `finished` can enlist anew without meeting this download
    // again.
    download->finished = true;
    if (running().value(*destination) == download)
        running().remove(*destination);
}

// The download of the destination this request joins: the running one, or a new one.
std::shared_ptr<Download> enlist(const QString& destination, const std::shared_ptr<shared_downloads::Run>& run,
                                 const std::shared_ptr<Request>& request)
{
    std::shared_ptr<Download> download = running().value(destination);
    if (download) {
        download->requests.append(request);
        // A latecomer gets the latest progress at once instead of waiting for the next report.
        if (download->lastProgress && request->onProgress)
            request->onProgress(*download->lastProgress);
        return download;
    }
    download = std::make_shared<Download>();
    download->requests.append(request);
    // Inserted before the run starts: one that ends without waiting must find its entry to remove
    // it.
    running().insert(destination, download);
    runDetached(drive(std::make_shared<const QString>(destination), download, run));
    return download;
}

QCoro::Task<QString> follow(std::shared_ptr<const QString> destination, std::shared_ptr<shared_downloads::Run> run,
                            std::shared_ptr<Request> request)
{
    // A second round happens only after a download that all its earlier requests had stopped. It
    // is limited to one restart; if that is stopped too, the error goes to the caller.
    for (int attempt = 1;; ++attempt) {
        const std::shared_ptr<Download> download = enlist(*destination, run, request);
        // Looks every 50 ms: a download takes seconds to minutes.
        while (!request->left && !download->finished) {
            // Asked here as well as in everyoneLeft, so a caller can leave promptly even when the
            // run seldom checks for cancellation.
            if (request->shouldCancel && request->shouldCancel())
                request->left = true;
            else
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        if (request->left) {
            // The last request to leave waits for the download to stop and clear up behind it
            // (the partial file goes), unless another request joined meanwhile.
            while (!download->finished && !download->anyoneStays())
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            throw DownloadCancelledException();
        }
        // Joined just as everyone else had stopped it: this request starts it again.
        if (download->error && download->stoppedByEveryone && attempt == 1)
            continue;
        // The same stored exception is rethrown to each remaining follower.
        if (download->error)
            std::rethrow_exception(download->error);
        // Copied, because other followers may still have to read the shared result.
        co_return QString(download->result);
    }
}

} // namespace

namespace shared_downloads {

QCoro::Task<QString> join(QString destination, Run run, CancelCheck shouldCancel, ProgressHandler onProgress)
{
    const auto request = std::make_shared<Request>();
    request->shouldCancel = std::move(shouldCancel);
    request->onProgress = std::move(onProgress);
    return follow(std::make_shared<const QString>(std::move(destination)), std::make_shared<Run>(std::move(run)),
                  request);
}

// Counts destinations, not requests: three callers waiting for one file make 1.
int runningCount()
{
    return int(running().size());
}

} // namespace shared_downloads
