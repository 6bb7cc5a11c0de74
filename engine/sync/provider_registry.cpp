/*
 * Turns server URLs and NAME=IMAP_URL,SMTP_URL specs into checked endpoints, and finds the pair of
 * servers a mailbox uses. URLs go through ServerUrl::parse, so a stored endpoint has a host and a
 * nonzero port. The constructor seeds one provider; addProvider and addDomain share parseSpec but
 * fill separate maps, and resolve picks the map by the provider key. Names are lowercased both
 * when stored and when looked up, so case does not matter. The maps carry no lock, so adding
 * belongs before other threads resolve.
 */
#include "engine/sync/provider_registry.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace ostrel::engine {

namespace {

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values, so bytes above 127 must pass through unsigned
    // char first.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

ServerUrl ServerUrl::parse(const std::string &text, Protocol expected)
{
    const auto sep = text.find("://");
    if (sep == std::string::npos)
        throw std::invalid_argument("not a URL: " + text);
    const std::string scheme = lower(text.substr(0, sep));
    ServerUrl url;
    url.protocol = expected;
    // The scheme must fit the protocol the caller expects, so a spec with its IMAP and SMTP URLs
    // swapped fails here instead of at connect time.
    if (expected == Protocol::Imap && (scheme == "imaps" || scheme == "imap"))
        url.implicitTls = scheme == "imaps";
    else if (expected == Protocol::Smtp && (scheme == "smtps" || scheme == "smtp"))
        url.implicitTls = scheme == "smtps";
    else
        throw std::invalid_argument("unexpected scheme in " + text);
    // One trailing slash is forgiven: "h:993/" becomes "h:993". With two, the second ends up in
    // the port text and is refused below.
    std::string rest = text.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // The last colon splits host from port, so "[::1]:993" keeps its inner colons in the host.
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("URL needs host:port: " + text);
    url.host = lower(rest.substr(0, colon));
    const std::string port = rest.substr(colon + 1);
    // The number must fill the whole port text: "", "993x", "0" and "65536" are all refused.
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (r.ec != std::errc() || r.ptr != port.data() + port.size() || value == 0 || value > 65535)
        throw std::invalid_argument("bad port in " + text);
    if (url.host.find_first_of("/?#@ ") != std::string::npos)
        throw std::invalid_argument("bad host in " + text);
    url.port = static_cast<std::uint16_t>(value);
    return url;
}

std::string ServerUrl::text() const
{
    // Parsing this text again with the same protocol gives an equal ServerUrl, which lets it serve
    // as the stored form.
    const char *scheme = protocol == Protocol::Imap ? (implicitTls ? "imaps" : "imap") : (implicitTls ? "smtps" : "smtp");
    return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

ProviderRegistry::ProviderRegistry()
{
    ProviderEndpoints gmail;
    gmail.provider = "gmail";
    gmail.imap = ServerUrl::parse("imaps://imap.gmail.com:993", ServerUrl::Protocol::Imap);
    gmail.smtp = ServerUrl::parse("smtps://smtp.gmail.com:465", ServerUrl::Protocol::Smtp);
    gmail.filesSentMail = true;
    m_providers["gmail"] = gmail;
}

std::pair<std::string, ProviderEndpoints> ProviderRegistry::parseSpec(const std::string &spec, const char *what)
{
    const auto eq = spec.find('=');
    // The comma counts only after the '=', so one inside the name does not split the URLs. Without
    // an '=' the search result is moot, as the next check throws.
    const auto comma = spec.find(',', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || eq == 0 || comma == std::string::npos)
        throw std::invalid_argument(std::string(what) + " takes NAME=IMAP_URL,SMTP_URL: " + spec);
    ProviderEndpoints p;
    p.imap = ServerUrl::parse(spec.substr(eq + 1, comma - eq - 1), ServerUrl::Protocol::Imap);
    p.smtp = ServerUrl::parse(spec.substr(comma + 1), ServerUrl::Protocol::Smtp);
    return {lower(spec.substr(0, eq)), p};
}

void ProviderRegistry::addProvider(const std::string &spec)
{
    auto [name, p] = parseSpec(spec, "--provider");
    // resolve sends this key to the domain map and would never look it up among the providers. The
    // name is already lowercase here, so "Ostrel" is refused too.
    if (name == "ostrel")
        throw std::invalid_argument("--provider: \"ostrel\" names the engine's own mailboxes");
    p.provider = name;
    // An override keeps the provider's own habits (Gmail files sent mail itself).
    if (auto it = m_providers.find(name); it != m_providers.end())
        p.filesSentMail = it->second.filesSentMail;
    m_providers[name] = p;
}

void ProviderRegistry::addDomain(const std::string &spec)
{
    auto [domain, p] = parseSpec(spec, "--domain");
    if (domain.find('.') == std::string::npos || domain.find('@') != std::string::npos)
        throw std::invalid_argument("--domain takes a mail domain: " + domain);
    p.provider = "";
    m_domains[domain] = p;
}

std::optional<ProviderEndpoints> ProviderRegistry::resolve(const std::string &provider, const std::string &email) const
{
    const std::string key = lower(provider);
    // A domain nobody mapped gives no endpoints, while an unknown provider key throws below.
    if (key.empty() || key == "ostrel") {
        const auto at = email.rfind('@');
        if (at == std::string::npos)
            return std::nullopt;
        auto it = m_domains.find(lower(email.substr(at + 1)));
        if (it == m_domains.end())
            return std::nullopt;
        return it->second;
    }
    auto it = m_providers.find(key);
    if (it == m_providers.end())
        throw std::out_of_range(provider);
    return it->second;
}

} // namespace ostrel::engine
