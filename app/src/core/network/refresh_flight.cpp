/*
 * Stores the outcome before the signal goes out, because waiters resumed by it read the stored
 * fields; a late waiter returns without suspending.
 */
#include "core/network/refresh_flight.h"

#include <QCoroSignal>

namespace ostrel {

void RefreshFlight::finish(bool result, std::optional<Failure> failure)
{
    m_done = true;
    m_result = result;
    m_failure = std::move(failure);
    emit finished(result);
}

QCoro::Task<bool> RefreshFlight::wait()
{
    if (!m_done)
        co_await qCoro(this, &RefreshFlight::finished);
    if (m_failure)
        throw *m_failure;
    co_return m_result;
}

} // namespace ostrel
