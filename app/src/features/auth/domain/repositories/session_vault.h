#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ostrel {

// Where the refresh token is kept between runs. Storage errors never surface: a failing read
// is an empty store, failing writes and deletes are ignored.
class SessionVault
{
public:
    virtual ~SessionVault() = default;

    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(QString token) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace ostrel
