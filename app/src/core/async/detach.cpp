/*
 * Awaits a task inside a try block, so that an exception ends as a warning in the log.
 */
#include "core/async/detach.h"

#include "core/failure.h"

#include <QDebug>

namespace ostrel {

namespace {

// The label is kept as a bare pointer until the task ends, so pass a string literal or something
// equally long-lived.
QCoro::Task<void> runDetached(QCoro::Task<void> task, const char *what)
{
    const char *label = what ? what : "task";
    try {
        co_await std::move(task);
    } catch (const Failure &failure) {
        qWarning("%s failed: %s", label, qUtf8Printable(failure.message()));
    } catch (const std::exception &error) {
        qWarning("%s failed unexpectedly: %s", label, error.what());
    } catch (...) {
        qWarning("%s failed with an unknown error", label);
    }
}

} // namespace

void detach(QCoro::Task<void> task, const char *what)
{
    // The wrapper's frame owns the task and frees itself when done.
    runDetached(std::move(task), what);
}

} // namespace ostrel
