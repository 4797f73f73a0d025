#pragma once

#include "dev_log.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

// Starts a task that nobody awaits. An error it ends with cannot reach a caller, so it is
// written to the developer log with the given prefix instead of vanishing.
//
// A coroutine that runs detached and belongs to an object checks that object after every
// co_await with a guard (QPointer<Owner> self(this); ... co_await ...; if (!self) co_return;),
// so that nothing runs on a destroyed object.
template <typename T>
void runDetached(QCoro::Task<T> task, QString errorPrefix = QStringLiteral("Unhandled error: "))
{
    [](QCoro::Task<T> inner, QString prefix) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            devlog::writeError(prefix, std::current_exception());
        }
    }(std::move(task), std::move(errorPrefix));
}
