/*
 * Delivers one finished message over SMTP with libcurl, blocking until the server has taken it or
 * the attempt fails. send sets up a fresh handle for each call, and libcurl pulls the message
 * bytes through readUpload. Every failure leaves as an SmtpError whose kind separates a refused
 * login, a TLS problem, a refusal by the server and everything else.
 */
#include "engine/sync/smtp_sender.h"

#include "engine/sync/tls_trust.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ostrel::engine {

namespace {

// Borrows the message instead of copying it, so the string must outlive the transfer; send keeps
// it alive by blocking.
struct Upload
{
    const std::string &data;
    std::size_t offset = 0;
};

// Hands over the next piece, at most what the buffer holds. With a 16384-byte buffer, a 40000-byte
// message goes as 16384, 16384 and 7232 bytes; a further call returns 0, which libcurl reads as
// the end.
std::size_t readUpload(char *buffer, std::size_t size, std::size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const std::size_t n = std::min(size * count, u->data.size() - u->offset);
    std::memcpy(buffer, u->data.data() + u->offset, n);
    u->offset += n;
    return n;
}

// call_once lets several threads make their first send at the same moment and still initialise
// libcurl once.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

void SmtpSender::send(const ServerUrl &server, const TlsTrust &trust, const std::string &login,
                      const std::string &password, const Envelope &envelope, const std::string &raw,
                      std::chrono::seconds timeout)
{
    globalInit();
    CURL *curl = curl_easy_init();
    if (!curl)
        throw SmtpError(SmtpError::Kind::Network, "cannot start an SMTP client");
    // Frees the handle and recipient list on every way out, throws included. libcurl does not copy
    // the list, so it has to last through the transfer.
    struct Cleanup
    {
        CURL *c;
        curl_slist *rcpt = nullptr;
        ~Cleanup()
        {
            curl_slist_free_all(rcpt);
            curl_easy_cleanup(c);
        }
    } cleanup{curl};
    const std::string url = server.text();
    Upload upload{raw};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // On a plain smtp URL this demands STARTTLS: a server without it fails the send before the
    // login or message goes out in clear text.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.bundleFile().empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, trust.bundleFile().c_str());
    if (!login.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, login.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    // Delivery follows the envelope, not the headers inside raw, so a recipient can be absent from
    // the headers.
    const std::string from = "<" + envelope.from + ">";
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    for (const auto &r : envelope.recipients)
        cleanup.rcpt = curl_slist_append(cleanup.rcpt, ("<" + r + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, cleanup.rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(raw.size()));
    // Keeps libcurl from using signals for timeouts, which is unsafe in a multithreaded process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
    // A stalled server is given up on; a slow upload of a large message is not.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout.count()));
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK)
        return;
    // The last reply code from the server, or 0 if it never answered.
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const std::string text = std::string(curl_easy_strerror(rc)) + (error[0] ? std::string(": ") + error : "")
        + (code ? " (" + std::to_string(code) + ")" : "");
    // libcurl's own verdict goes first, since a TLS failure can follow a normal greeting and leave
    // a harmless reply code behind.
    switch (rc) {
    case CURLE_LOGIN_DENIED:
        throw SmtpError(SmtpError::Kind::Auth, text);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        throw SmtpError(SmtpError::Kind::Tls, text);
    default:
        break;
    }
    // A 535 means a rejected login and another 5xx, such as 550, a permanent refusal. A temporary
    // 451 falls through to Network, together with timeouts and lost connections.
    if (code >= 500 && code < 600)
        throw SmtpError(code == 535 ? SmtpError::Kind::Auth : SmtpError::Kind::Refused, text);
    throw SmtpError(SmtpError::Kind::Network, text);
}

} // namespace ostrel::engine
