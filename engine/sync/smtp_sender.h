#pragma once

#include "engine/sync/provider_registry.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::engine {

class TlsTrust;

class SmtpError : public std::runtime_error
{
public:
    enum class Kind {
        Network, // try again later
        Tls,
        Auth,
        Refused, // the server said no for good
    };
    SmtpError(Kind kind, const std::string &what)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Hands one message to an SMTP submission server (libcurl): TLS always (implicit or STARTTLS
// required), the certificate and host name checked, AUTH when a login is given.
class SmtpSender
{
public:
    struct Envelope
    {
        std::string from;
        std::vector<std::string> recipients;
    };
    static void send(const ServerUrl &server, const TlsTrust &trust, const std::string &login, const std::string &password,
                     const Envelope &envelope, const std::string &raw, std::chrono::seconds timeout);
};

} // namespace ostrel::engine
