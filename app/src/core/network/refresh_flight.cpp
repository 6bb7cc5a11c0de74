#include "core/network/refresh_flight.h"

#include <QCoroSignal>

namespace ostrel {

void RefreshFlight::finish(bool result)
{
    m_done = true;
    m_result = result;
    emit finished(result);
}

QCoro::Task<bool> RefreshFlight::wait()
{
    if (m_done)
        co_return m_result;
    co_return co_await qCoro(this, &RefreshFlight::finished);
}

} // namespace ostrel
