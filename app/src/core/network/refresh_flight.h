#pragma once

#include <QCoroTask>
#include <QObject>

namespace ostrel {

// The pending result of the one token refresh in flight, shared by every request that met a
// 401 while it ran.
class RefreshFlight : public QObject
{
    Q_OBJECT
public:
    void finish(bool result);
    QCoro::Task<bool> wait();

signals:
    void finished(bool result);

private:
    bool m_done = false;
    bool m_result = false;
};

} // namespace ostrel
