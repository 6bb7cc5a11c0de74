#pragma once

#include "engine/store/mail_store.h"
#include "engine/sync/imap_session.h"
#include "engine/sync/provider_registry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel::engine {

class SecretBox;
class Store;

struct RemoteAccount
{
    std::int64_t mailboxId = 0;
    std::string email;
    std::string provider;
    ServerUrl imap;
    ServerUrl smtp;
    std::string login;
    std::string password;
    bool filesSentMail = false;
    bool authFailed = false;
};

struct LocalCopy
{
    std::int64_t row = 0;
    bool seen = false;
    bool flagged = false;
};

struct JournalEntry
{
    std::int64_t id = 0;
    std::int64_t mailboxId = 0;
    std::int64_t messageRow = 0;
    std::string op;
    std::string folder;
    std::uint32_t remoteUid = 0;
    std::int64_t uidValidity = 0;
    std::string target;
};

struct PendingBody
{
    std::int64_t row = 0;
    std::string folder; // remote name
    std::uint32_t remoteUid = 0;
};

// The database side of mailboxes held on IMAP servers: their sealed passwords, folder state,
// the server's UIDs beside ours, and the journal of writes owed to the server.
class RemoteStore
{
public:
    RemoteStore(Store &store, const SecretBox &secrets);

    [[nodiscard]] std::vector<std::int64_t> mailboxes();
    [[nodiscard]] std::optional<RemoteAccount> account(std::int64_t mailboxId);
    [[nodiscard]] bool isRemote(std::int64_t mailboxId);
    // Creates or updates the mailbox row, its server settings and sealed password. Returns its id.
    std::int64_t saveAccount(const std::string &email, const ProviderEndpoints &servers, const std::string &password);
    // The server refused the stored password: every account that linked the mailbox must give
    // a new one (403 "mailbox_password" and the event).
    void markAuthFailed(std::int64_t mailboxId);

    // Matches the local folders to the server's list (roles from special-use flags, else names).
    void saveFolders(std::int64_t mailboxId, const std::vector<ImapFolderInfo> &folders);
    [[nodiscard]] std::vector<FolderRef> folders(std::int64_t mailboxId);
    struct FolderState
    {
        std::int64_t uidValidity = 0;
        std::int64_t uidNext = 0;
        std::int64_t modseq = 0;
    };
    [[nodiscard]] FolderState folderState(std::int64_t folderId);
    void setFolderState(std::int64_t folderId, const FolderState &state);
    // UIDVALIDITY changed: the server's UIDs mean other messages now; copies are dropped.
    void resetFolder(const FolderRef &folder, std::int64_t uidValidity);

    [[nodiscard]] std::map<std::uint32_t, LocalCopy> localCopies(std::int64_t folderId);
    // Server UIDs in a folder that the journal still has to write: the sync leaves them alone.
    [[nodiscard]] std::set<std::uint32_t> journalled(std::int64_t mailboxId, const std::string &remoteName);
    // Files a message seen on the server; a local copy waiting for its server UID (sent or
    // moved here a moment ago) with the same Message-ID takes it instead.
    void file(const FolderRef &folder, const ImapMessage &message, bool bodyPending);
    // Files a message of several Gmail labels whose bytes another folder of the mailbox already
    // holds whole, sharing them; false when none does (it is then fetched).
    bool fileGmailCopy(const FolderRef &folder, const ImapMessage &message);
    void applyFlags(const FolderRef &folder, const std::vector<ImapFlags> &flags, const std::set<std::uint32_t> &skip);
    void removeRows(const FolderRef &folder, const std::vector<std::int64_t> &rows);

    [[nodiscard]] std::vector<PendingBody> pendingBodies(std::int64_t mailboxId, int limit);
    [[nodiscard]] std::optional<PendingBody> pendingBody(std::int64_t row);
    void completeBody(std::int64_t row, const std::string &raw);
    // A large message's text parts (fetched on their own): indexed, the rest left on the server.
    void completeText(std::int64_t row, const ImapStructure &structure);
    [[nodiscard]] std::optional<std::string> sentSource(std::int64_t row);
    // Sent mail to be written to the server's Sent folder.
    void journalAppend(std::int64_t mailboxId, std::int64_t row, const std::string &sentFolder);

    [[nodiscard]] std::optional<JournalEntry> nextJournal(std::int64_t mailboxId);
    // The server did it; newUid is the message's UID in the target of a move when known.
    void finishJournal(const JournalEntry &entry, std::optional<std::uint32_t> newUid);
    // The server refused it: the local change is taken back.
    void undoJournal(const JournalEntry &entry);

private:
    Store &m_store;
    const SecretBox &m_secrets;
};

// The role a server folder plays, from its special-use attributes or, on servers without
// them, its usual names.
[[nodiscard]] std::string folderRole(const ImapFolderInfo &folder, bool serverHasSpecialUse);

} // namespace ostrel::engine
