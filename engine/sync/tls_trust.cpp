/*
 * Builds one list of trusted authorities when constructed and checks servers' certificate chains
 * against it. The constructor loads the system's authorities, and stops there unless an extra file
 * is given. With one, it adds that file's certificates to the list and also writes system and
 * extra PEM text to a temporary bundle, whose path is kept for clients that take a file name. The
 * destructor releases the list and the bundle.
 */
#include "engine/sync/tls_trust.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ostrel::engine {

namespace {

// Read only to fill the bundle file; the list used by verify() gets the system's authorities
// through GnuTLS.
constexpr const char *kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// An unreadable file gives an empty string, as an empty file does, so a wrong extra path ends in
// the "holds no PEM certificate" error.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TlsTrust::TlsTrust(const std::string &extraCaFile)
{
    gnutls_global_init();
    gnutls_x509_trust_list_t list = nullptr;
    if (gnutls_x509_trust_list_init(&list, 0) < 0)
        throw std::runtime_error("cannot set up the TLS trust list");
    m_list = list;
    gnutls_x509_trust_list_add_system_trust(list, 0, 0);
    if (extraCaFile.empty())
        return;
    const std::string extra = readFile(extraCaFile);
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        // A constructor that throws never reaches the destructor, so the list is released here.
        gnutls_x509_trust_list_deinit(list, 1);
        m_list = nullptr;
        throw std::runtime_error("--ca-file " + extraCaFile + " holds no PEM certificate");
    }
    // The call returns how many certificates it added, so zero is a failure too: the marker can be
    // there with nothing usable behind it.
    if (gnutls_x509_trust_list_add_trust_file(list, extraCaFile.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0) {
        gnutls_x509_trust_list_deinit(list, 1);
        m_list = nullptr;
        throw std::runtime_error("--ca-file " + extraCaFile + " could not be read as certificates");
    }
    // One file for the SMTP client: the system's authorities and the operator's. On Linux it is
    // unlinked at once and named through this process's descriptor, so that an engine that is
    // killed leaves nothing behind in the temporary directory.
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-engine-ca.XXXXXX";
    // mkostemp writes the chosen name over the X's in `path`, so the later unlink and m_bundleFile
    // use the real name.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot write the CA bundle");
    const std::string bundle = readFile(kSystemBundle) + "\n" + extra;
    const bool ok = ::write(fd, bundle.data(), bundle.size()) == static_cast<ssize_t>(bundle.size());
#ifdef __linux__
    ::unlink(path.c_str());
    if (!ok) {
        ::close(fd);
        throw std::runtime_error("cannot write the CA bundle");
    }
    // The path below resolves through this descriptor, so it must stay open as long as the path is
    // in use.
    m_bundleFd = fd;
    m_bundleFile = "/proc/self/fd/" + std::to_string(fd);
#else
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write the CA bundle");
    }
    m_bundleFile = path;
#endif
}

TlsTrust::~TlsTrust()
{
    if (m_list)
        gnutls_x509_trust_list_deinit(static_cast<gnutls_x509_trust_list_t>(m_list), 1);
    if (m_bundleFd >= 0)
        ::close(m_bundleFd);
    else if (!m_bundleFile.empty())
        ::unlink(m_bundleFile.c_str());
}

void TlsTrust::verify(const std::vector<std::string> &chain, const std::string &host) const
{
    if (chain.empty())
        throw TlsError("the server sent no certificate");
    std::vector<gnutls_x509_crt_t> certs;
    // Declared after `certs`, so it is destroyed first, while the vector still exists; this covers
    // the throws below too.
    struct Free
    {
        std::vector<gnutls_x509_crt_t> &c;
        ~Free()
        {
            for (auto *x : c)
                gnutls_x509_crt_deinit(x);
        }
    } guard{certs};
    for (const std::string &der : chain) {
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) < 0)
            throw TlsError("cannot read the server's certificate");
        // Stored before the import, so a certificate that fails to parse is still freed by the
        // guard.
        certs.push_back(crt);
        gnutls_datum_t datum{reinterpret_cast<unsigned char *>(const_cast<char *>(der.data())),
                             static_cast<unsigned>(der.size())};
        if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0)
            throw TlsError("the server's certificate is malformed");
    }
    unsigned char ip[16];
    std::vector<gnutls_typed_vdata_st> data;
    if (inet_pton(AF_INET, host.c_str(), ip) == 1)
        data.push_back({GNUTLS_DT_IP_ADDRESS, ip, 4});
    else if (inet_pton(AF_INET6, host.c_str(), ip) == 1)
        data.push_back({GNUTLS_DT_IP_ADDRESS, ip, 16});
    else
        data.push_back({GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char *>(const_cast<char *>(host.c_str())), 0});
    data.push_back({GNUTLS_DT_KEY_PURPOSE_OID,
                    reinterpret_cast<unsigned char *>(const_cast<char *>(GNUTLS_KP_TLS_WWW_SERVER)), 0});
    unsigned status = 0;
    int rc = 0;
    {
        // Calls from several threads share the one list, so only the check itself is serialised;
        // parsing stays outside the lock.
        std::lock_guard lock(m_mutex);
        rc = gnutls_x509_trust_list_verify_crt2(static_cast<gnutls_x509_trust_list_t>(m_list), certs.data(),
                                                static_cast<unsigned>(certs.size()), data.data(),
                                                static_cast<unsigned>(data.size()), 0, &status, nullptr);
    }
    // A negative result means the check could not be carried out; a rejected chain shows up in
    // `status` instead. Returning without a throw is the only sign of acceptance.
    if (rc < 0)
        throw TlsError(std::string("certificate check failed: ") + gnutls_strerror(rc));
    if (status != 0) {
        gnutls_datum_t text{};
        std::string reason = "the server's certificate is not trusted";
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
            reason += std::string(": ") + reinterpret_cast<const char *>(text.data);
            gnutls_free(text.data);
        }
        throw TlsError(reason);
    }
}

} // namespace ostrel::engine
