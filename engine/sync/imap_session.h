#pragma once

#include "engine/sync/provider_registry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct mailimap;
struct mailimap_set;
struct mailimap_search_key;

namespace ostrel::engine {

class TlsTrust;

class ImapError : public std::runtime_error
{
public:
    enum class Kind {
        Network, // cannot connect, dropped, timed out
        Tls, // no TLS, or a certificate that is not trusted
        Auth, // the server refused the login
        Refused, // the server answered NO/BAD to a command
    };
    ImapError(Kind kind, const std::string &what)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct ImapFolderInfo
{
    std::string name; // as the server names it (modified UTF-7)
    char delimiter = 0;
    std::vector<std::string> attributes; // "\Sent", "\Noselect", … as sent
};

struct ImapSelectInfo
{
    std::uint32_t uidValidity = 0;
    std::uint32_t uidNext = 0;
    std::uint32_t exists = 0;
    std::uint64_t highestModseq = 0; // 0 without CONDSTORE
};

struct ImapFlags
{
    std::uint32_t uid = 0;
    bool seen = false;
    bool flagged = false;
    bool deleted = false;
};

struct ImapMessage
{
    ImapFlags flags;
    std::int64_t internalDate = 0;
    std::uint32_t size = 0;
    std::uint64_t gmailId = 0; // X-GM-MSGID where offered
    std::string content; // the header block, the message's first bytes, or the whole message
    // Whether content holds the whole message (RFC822.SIZE bytes came).
    [[nodiscard]] bool complete() const { return size != 0 && content.size() >= size; }
};

// A text part of a message as its BODYSTRUCTURE describes it, to be read without the rest.
struct ImapTextPart
{
    std::string section; // "1", "2.1", …
    std::string mimeHeader; // Content-Type and Content-Transfer-Encoding, rebuilt from the structure
    std::string body; // as sent (still transfer-encoded), once fetched
};

struct ImapStructure
{
    std::uint32_t uid = 0;
    std::uint32_t size = 0;
    std::vector<ImapTextPart> texts; // the first text/plain and text/html that are not attachments
    bool hasAttachments = false;
};

// One IMAP connection through libetpan: TLS checked against TlsTrust before anything is sent,
// a time limit on every command, and sizes capped. Not thread-safe; one owner at a time.
class ImapSession
{
public:
    static constexpr std::uint32_t kMaxMessageBytes = 64u * 1024 * 1024;
    // What a sync asks for at once: a message this size or smaller comes whole, a larger one
    // brings its headers and first part now and the rest later, so a batch stays bounded.
    static constexpr std::uint32_t kLeadingBytes = 256u * 1024;

    enum class Part {
        Header, // the header block
        Leading, // the first kLeadingBytes of the message
        Whole,
    };

    ImapSession(ServerUrl url, const TlsTrust &trust, std::chrono::seconds timeout);
    ~ImapSession();
    ImapSession(const ImapSession &) = delete;
    ImapSession &operator=(const ImapSession &) = delete;

    void connect();
    void login(const std::string &user, const std::string &password);
    [[nodiscard]] bool has(const char *capability) const;

    [[nodiscard]] std::vector<ImapFolderInfo> list();
    ImapSelectInfo select(const std::string &folder);
    [[nodiscard]] std::vector<std::uint32_t> searchAll();
    // The UIDs from this one up, sorted.
    [[nodiscard]] std::vector<std::uint32_t> searchFrom(std::uint32_t firstUid);
    // UID, FLAGS, INTERNALDATE, RFC822.SIZE and the part asked for.
    // The header blocks of the last `count` messages by position: a first page without the
    // whole UID list first.
    [[nodiscard]] std::vector<ImapMessage> fetchNewest(std::uint32_t exists, std::uint32_t count);
    [[nodiscard]] std::vector<ImapMessage> fetch(const std::vector<std::uint32_t> &uids, Part part);
    // UID, FLAGS and X-GM-MSGID (where the server offers it): what a message of several labels
    // needs to be filed again without its bytes.
    [[nodiscard]] std::vector<ImapMessage> fetchGmailIds(const std::vector<std::uint32_t> &uids);
    // Sizes and MIME structure, so large messages can be read a text part at a time.
    [[nodiscard]] std::vector<ImapStructure> fetchStructure(const std::vector<std::uint32_t> &uids);
    // Fills the bodies of a message's text parts, each capped at kTextBytes.
    void fetchTexts(ImapStructure &message);
    static constexpr std::uint32_t kTextBytes = 1024u * 1024;
    // Flags of every message, or of those changed since a mod-sequence (CONDSTORE).
    [[nodiscard]] std::vector<ImapFlags> fetchFlags(std::uint64_t changedSince);
    void setFlag(std::uint32_t uid, const char *flag, bool on);
    // MOVE where offered, else COPY, \Deleted and UID EXPUNGE (or EXPUNGE). Returns the UID
    // in the target when the server says it (UIDPLUS).
    std::optional<std::uint32_t> move(std::uint32_t uid, const std::string &target);
    void expunge(std::uint32_t uid);
    void append(const std::string &folder, const std::string &raw, bool seen);

    enum class IdleEnd { Activity, Timeout, Interrupted };
    // IDLE on the selected folder until the server says something, `max` passes or interrupt()
    // is called from another thread. Falls back to a NOOP poll where IDLE is not offered.
    IdleEnd idle(std::chrono::seconds max);
    void interrupt();

    void logout();
    [[nodiscard]] bool connected() const { return m_imap != nullptr && m_connected; }

private:
    void check(int rc, const char *what);
    std::vector<ImapMessage> fetchSet(mailimap_set *set, bool byUid, Part part);
    std::vector<std::uint32_t> search(mailimap_search_key *key);
    void refreshCapabilities();
    void verifyPeer();

    ServerUrl m_url;
    const TlsTrust &m_trust;
    std::chrono::seconds m_timeout;
    mailimap *m_imap = nullptr;
    bool m_connected = false;
    std::atomic<bool> m_idling{false};
    std::atomic<bool> m_interrupt{false};
    std::vector<std::string> m_caps;
};

// Modified UTF-7 (IMAP folder names) to UTF-8; a name that does not decode stays as it is.
[[nodiscard]] std::string decodeImapFolderName(const std::string &name);

} // namespace ostrel::engine
