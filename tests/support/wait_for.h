#pragma once

#include "core/foundation/app_exceptions.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until a task ends and hands back its result, or rethrows the exception it
// ended with. (QCoro's own waitFor never returns when the task throws.) Gives up after the time
// limit with a std::runtime_error, so a hung task fails its test instead of the whole run.
template <typename T>
T awaitResult(QCoro::Task<T> task, int timeoutMs = 60000)
{
    struct State {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->value = true;
            } else {
                s->value = co_await std::move(inner);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        s->loop.quit();
    }(std::move(task), state);

    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, [s = state.get()] { s->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// The text form of the error a task ends with ("Kind: message"); empty when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitResult(std::move(task));
    } catch (const AppException& e) {
        return e.toString();
    }
    return QString();
}
