#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::engine {

class TlsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The certificate authorities a mail server's certificate must lead to: the system's, plus an
// operator's own file. Every connection to a provider is checked against them, host name
// included, before a password is sent.
class TlsTrust
{
public:
    // Throws std::runtime_error when the extra file cannot be read or holds no certificate.
    explicit TlsTrust(const std::string &extraCaFile = {});
    ~TlsTrust();
    TlsTrust(const TlsTrust &) = delete;
    TlsTrust &operator=(const TlsTrust &) = delete;

    // `chain` is the server's certificates in DER, its own first. Throws TlsError.
    void verify(const std::vector<std::string> &chain, const std::string &host) const;

    // A PEM bundle of every trusted authority for clients that take one file (empty: the
    // system's default is enough).
    [[nodiscard]] const std::string &bundleFile() const { return m_bundleFile; }

private:
    void *m_list = nullptr; // gnutls_x509_trust_list_t
    std::string m_bundleFile;
    int m_bundleFd = -1; // kept open: on Linux the file has no name of its own
    mutable std::mutex m_mutex;
};

} // namespace ostrel::engine
