/*
 * Lets a plain synchronous test wait for a coroutine: a wrapper awaits the task and leaves its
 * value or exception in locals, while a loop handles events until the wrapper is done or time is
 * up.
 */
#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace ostrel::test::mail {

// Runs the event loop until the task is done; gives its result or rethrows what it threw.
template<typename T>
T run(QCoro::Task<T> task, int timeoutMs = 10000)
{
    bool done = false;
    std::exception_ptr error;
    // A void task has no value to keep, so a bool fills the place; optional spares T a default
    // constructor.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                result = co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    // The wrapper starts at once, so a task that never suspends skips the loop.
    QCoro::Task<void> running = runner(std::move(task));
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    while (!done && !deadline.hasExpired())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    if (!done)
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace ostrel::test::mail
