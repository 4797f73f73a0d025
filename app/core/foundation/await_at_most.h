#pragma once

#include "detached_task.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace await_at_most_detail {
// Tells the waiting side that the task has ended.
class Finished : public QObject {
    Q_OBJECT
public:
    bool done = false;
Q_SIGNALS:
    void finished();
};
} // namespace await_at_most_detail

// Waits for the task, but no longer than the limit: past it the task goes on by itself and the
// caller continues. A failure the task ends with once nobody waits is written to the developer
// log with the given prefix. Yields whether the task ended within the limit.
QCoro::Task<bool> awaitAtMost(QCoro::Task<void> task, std::chrono::milliseconds limit, QString errorPrefix);
