#pragma once

#include <string>
#include <vector>

namespace ostrel::engine::test {

// A private Dovecot with TLS from a CA made for the test, as a plain process on loopback.
// `gmail` lays its folders out like Gmail ("[Gmail]/…" with special-use flags); otherwise
// like a company server ("INBOX." prefix, no special-use flags). Mail arrives through doveadm,
// as a delivery would put it, never by writing Dovecot's files. `startSmtp` adds a private
// Postfix in front of it: submission with STARTTLS required and implicit-TLS submission, AUTH
// checked by this Dovecot, every accepted message delivered to it over LMTP.
class MailServers
{
public:
    explicit MailServers(bool gmail);
    ~MailServers();
    MailServers(const MailServers &) = delete;
    MailServers &operator=(const MailServers &) = delete;

    // Dovecot down and up again on the same ports (its mail kept).
    void stop();
    void start();

    // Postfix needs root (its daemons change to the `postfix` user); false when it cannot start.
    bool startSmtp();
    void stopSmtp();

    void addUser(const std::string &user, const std::string &password);
    // The user's password becomes this one (as a provider's password change would).
    void setPassword(const std::string &user, const std::string &password);
    // Whether Dovecot's authentication takes this password now.
    [[nodiscard]] bool accepts(const std::string &user, const std::string &password);
    // Many messages at once over LMTP, as an MTA hands them over.
    void deliverMany(const std::string &user, const std::vector<std::string> &raws);
    // Drops every connection the user has open (as a server restart or a NAT timeout would).
    void kick(const std::string &user);
    // Removes for good the messages of a folder whose subject has these words (as another client would).
    void expunge(const std::string &user, const std::string &folder, const std::string &subject);
    void createFolder(const std::string &user, const std::string &folder);
    void deliver(const std::string &user, const std::string &raw, const std::string &folder = "INBOX");
    // `doveadm` output of FIELDS for every message of a folder (for checks on the server side).
    [[nodiscard]] std::string fetch(const std::string &user, const std::string &folder, const std::string &fields);
    [[nodiscard]] int count(const std::string &user, const std::string &folder);

    [[nodiscard]] std::string imapsUrl() const { return "imaps://localhost:" + std::to_string(m_imaps); }
    [[nodiscard]] std::string imapStarttlsUrl() const { return "imap://localhost:" + std::to_string(m_imap); }
    [[nodiscard]] std::string submissionUrl() const { return "smtp://localhost:" + std::to_string(m_submission); }
    [[nodiscard]] std::string smtpsUrl() const { return "smtps://localhost:" + std::to_string(m_smtps); }
    [[nodiscard]] const std::string &caFile() const { return m_ca; }
    [[nodiscard]] const std::string &dir() const { return m_dir; }

    // Raw RFC 5322 text for tests.
    static std::string message(const std::string &from, const std::string &to, const std::string &subject,
                               const std::string &body, const std::string &messageId);

private:
    std::string doveadm(const std::string &args, const std::string &input = {});
    std::string doveadmOnce(const std::string &args, const std::string &input);
    std::string m_dir;
    std::string m_ca;
    int m_imaps = 0;
    int m_imap = 0;
    int m_pid = -1;
    int m_lmtp = 0;
    int m_submission = 0;
    int m_smtps = 0;
    bool m_postfix = false;
};

} // namespace ostrel::engine::test
