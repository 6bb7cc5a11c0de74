#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ostrel::engine {

// Where a server is and how TLS starts on it: `imaps://` / `smtps://` begin with TLS, `imap://`
// and `smtp://` must upgrade with STARTTLS. Nothing is ever sent in the clear.
struct ServerUrl
{
    enum class Protocol { Imap, Smtp };
    Protocol protocol = Protocol::Imap;
    bool implicitTls = true;
    std::string host;
    std::uint16_t port = 0;

    // Throws std::invalid_argument with a readable reason.
    [[nodiscard]] static ServerUrl parse(const std::string &text, Protocol expected);
    [[nodiscard]] std::string text() const;
    bool operator==(const ServerUrl &) const = default;
};

struct ProviderEndpoints
{
    std::string provider; // the key the client linked with ("gmail", or "" for a company domain)
    ServerUrl imap;
    ServerUrl smtp;
    // Gmail files what it sends into its Sent folder itself; other servers need an APPEND.
    bool filesSentMail = false;
};

// Which mail servers a linked mailbox lives on: the built-in `gmail`, providers the operator
// adds or overrides, and company domains mapped to their own servers.
class ProviderRegistry
{
public:
    ProviderRegistry();

    // "NAME=IMAP_URL,SMTP_URL". Throws std::invalid_argument.
    void addProvider(const std::string &spec);
    // "DOMAIN=IMAP_URL,SMTP_URL". Throws std::invalid_argument.
    void addDomain(const std::string &spec);

    // The servers of a mailbox linked with this provider key at this address, or none when it
    // lives inside the engine ("", "ostrel" at an unmapped domain). Throws std::out_of_range for
    // an unknown provider key.
    [[nodiscard]] std::optional<ProviderEndpoints> resolve(const std::string &provider, const std::string &email) const;

private:
    static std::pair<std::string, ProviderEndpoints> parseSpec(const std::string &spec, const char *what);
    std::map<std::string, ProviderEndpoints> m_providers;
    std::map<std::string, ProviderEndpoints> m_domains;
};

} // namespace ostrel::engine
