#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ostrel {

// A read that could not tell whether a token is stored: the keyring is locked, refused, absent
// or did not answer in time. Unlike an empty store, it says nothing about the session.
class VaultUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where the refresh token is kept between runs. A failing write or delete is ignored; a read
// gives nothing when no token is stored and throws VaultUnavailable when it could not look.
class SessionVault
{
public:
    virtual ~SessionVault() = default;

    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(QString token) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace ostrel
