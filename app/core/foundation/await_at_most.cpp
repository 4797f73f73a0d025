#include "await_at_most.h"

QCoro::Task<bool> awaitAtMost(QCoro::Task<void> task, std::chrono::milliseconds limit, QString errorPrefix)
{
    using await_at_most_detail::Finished;
    // Shared with the running task, which may outlive this wait.
    auto finished = std::make_shared<Finished>();
    runDetached(
        [](QCoro::Task<void> inner, std::shared_ptr<Finished> signal) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                signal->done = true;
                Q_EMIT signal->finished();
                throw;
            }
            signal->done = true;
            Q_EMIT signal->finished();
        }(std::move(task), finished),
        std::move(errorPrefix));
    if (!finished->done)
        co_await qCoro(finished.get(), &Finished::finished, limit);
    co_return finished->done;
}
