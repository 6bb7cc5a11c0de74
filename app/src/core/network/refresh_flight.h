#pragma once

#include "core/failure.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace ostrel {

// The pending result of the one token refresh in flight, shared by every request that met a
// 401 while it ran.
class RefreshFlight : public QObject
{
    Q_OBJECT
public:
    // `failure`, when given, is what every waiter throws instead of a result.
    void finish(bool result, std::optional<Failure> failure = std::nullopt);
    QCoro::Task<bool> wait();

signals:
    void finished(bool result);

private:
    bool m_done = false;
    bool m_result = false;
    std::optional<Failure> m_failure;
};

} // namespace ostrel
