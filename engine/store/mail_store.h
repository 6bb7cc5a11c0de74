#pragma once

#include "engine/mail/parsed_message.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::engine {

class Database;
class Store;

struct FolderRef
{
    std::int64_t id = 0;
    std::int64_t mailboxId = 0;
    std::string name;
    std::string role;
    // The folder's name on its IMAP server, empty for a folder that lives in the engine.
    std::string remoteName;
    std::int64_t uidValidity = 0;
};

// How a message copied from an IMAP server is filed: its UID there, and whether only its
// header block is stored yet (the rest is fetched in the background).
struct RemoteCopy
{
    std::int64_t remoteUid = 0;
    bool bodyPending = false;
    std::int64_t internalDate = 0; // used when the message has no readable Date
    std::int64_t size = 0; // the server's size of the whole message, when only part is stored
    std::uint64_t gmailId = 0; // X-GM-MSGID: the same message in another of the mailbox's folders
};

struct StoredMessage
{
    std::int64_t id = 0;
    std::int64_t uid = 0;
    bool seen = false;
    bool flagged = false;
    std::int64_t date = 0;
    std::string fromAddr;
    std::string raw;
    bool bodyPending = false; // only the header block (and perhaps the text) is stored yet
};

// Which messages of a folder a page or a whole-list action covers.
struct ListFilter
{
    std::string category; // inbox tab id, or empty
    std::string query; // search text, or empty
};

// What filing a message needs from its source besides the bytes: parsed, classified, its text
// for the index. Made before the write transaction (parsing and the HTML parser take time that
// must not hold every other writer).
struct PreparedMessage
{
    ParsedMessage parsed;
    std::string category;
    std::string body;
};

// A source written into the store piece by piece, so that one of tens of megabytes is never
// whole in memory: its row gets a blob of `size` zeros that `write` then fills.
struct StreamedSource
{
    std::int64_t size = 0;
    // Calls `put` with consecutive pieces adding up to exactly `size` bytes.
    std::function<void(const std::function<void(std::string_view)> &put)> write;
};

// Folders and messages of mailboxes.
class MailStore
{
public:
    explicit MailStore(Store &store);

    static constexpr int kMaxPageSize = 200;

    void ensureDefaultFolders(std::int64_t mailboxId);
    FolderRef createFolder(std::int64_t mailboxId, const std::string &name, const std::string &role);
    [[nodiscard]] std::optional<FolderRef> folder(std::int64_t mailboxId, const std::string &name);
    [[nodiscard]] std::optional<FolderRef> folderByRole(std::int64_t mailboxId, const std::string &role);
    [[nodiscard]] nlohmann::json folders(std::int64_t mailboxId);

    // A source of this size or more is kept in the shared table even when one message alone has
    // it, its row pointing there: SQLite writes a whole row again for any change to it (seen,
    // flagged, a move), and a row holding tens of megabytes of source would have them read into
    // memory twice and written to the WAL again for each.
    static constexpr std::int64_t kSharedSourceFrom = 1024 * 1024;

    [[nodiscard]] static PreparedMessage prepare(const std::string &raw);

    // Throws ApiError 404 when the folder does not exist. Returns the new UID.
    std::int64_t deliver(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                         const PreparedMessage &prepared, bool seen);
    // Files a source into a folder (classified, indexed). Returns the new UID.
    // With a sourceId (from storeSource) the copy shares that stored source instead of its own;
    // a whole source of kSharedSourceFrom or more gets a stored source of its own.
    std::int64_t insert(const FolderRef &folder, const std::string &raw, const PreparedMessage &prepared, bool seen,
                        bool flagged = false, std::int64_t sourceId = 0, const RemoteCopy *remote = nullptr);
    // The same, preparing the source first (call it outside a transaction).
    std::int64_t insert(const FolderRef &folder, const std::string &raw, bool seen, bool flagged = false,
                        std::int64_t sourceId = 0, const RemoteCopy *remote = nullptr)
    {
        return insert(folder, raw, prepare(raw), seen, flagged, sourceId, remote);
    }
    // The same with a source streamed into the row.
    std::int64_t insert(const FolderRef &folder, const StreamedSource &source, const PreparedMessage &prepared,
                        bool seen, bool flagged = false, std::int64_t sourceId = 0);
    // The whole source of a message filed with its header block only.
    void completeBody(std::int64_t messageRow, const std::string &raw);
    // Files another folder's copy of a message already held whole in `originalRow`, sharing its
    // stored source (a message of several Gmail labels). Returns the new UID.
    std::int64_t insertCopy(const FolderRef &folder, std::int64_t originalRow, bool seen, bool flagged,
                            const RemoteCopy &remote);
    // A large message's text, for its snippet and search, while the whole message (attachments
    // and all) stays on its server until it is opened.
    void completeText(std::int64_t messageRow, const std::string &textSource, bool hasAttachments);
    // Stores a source that several copies will share; returns its id.
    std::int64_t storeSource(const std::string &raw);
    std::int64_t storeSource(const StreamedSource &source);

    [[nodiscard]] nlohmann::json page(const FolderRef &folder, const ListFilter &filter, int page, int pageSize);
    [[nodiscard]] std::optional<StoredMessage> message(const FolderRef &folder, std::int64_t uid);
    // The source of the message row `messageRow` (the row's own, or `sourceId`'s in the shared
    // table when not 0), read on its own into the string it stays in: it can be tens of megabytes.
    // Inside Database::readConsistently together with the read of the row's source_id.
    [[nodiscard]] static std::string readSource(Database &db, std::int64_t messageRow, std::int64_t sourceId);
    // Marks one message seen; notifies when it was not.
    void markSeen(const FolderRef &folder, const StoredMessage &message);

    // Runs one list action. uids empty and all=true covers the whole filtered list.
    // Returns the number of messages it was applied to (chosen and found, or the whole list).
    int applyAction(const FolderRef &folder, const std::string &action, const std::vector<std::int64_t> &uids,
                    bool all, const ListFilter &filter, const std::string &to);

    // Writes every message's search_doc again from its text (PostgreSQL, whose index the engine
    // writes: rows copied in from elsewhere carry none). Nothing to do on SQLite.
    void reindexAll();

private:
    std::int64_t insertRow(const FolderRef &folder, const std::string *raw, const StreamedSource *streamed,
                           const PreparedMessage &prepared, bool seen, bool flagged, std::int64_t sourceId,
                           const RemoteCopy *remote);
    // A row of `sources` holding `raw` or `streamed`, counted as `refs` messages' already.
    std::int64_t newSource(const std::string *raw, const StreamedSource *streamed, int refs);
    std::vector<std::int64_t> matchingIds(const FolderRef &folder, const ListFilter &filter);
    // PostgreSQL: the search document of the row `messageRow` with a new body, when the row
    // meets `condition` (the caller's fixed SQL); false when it does not.
    bool searchDocumentWith(std::int64_t messageRow, const char *condition, const std::string &body, std::string *doc);
    // Records a change to a message of a server-held folder, for the sync worker to replay.
    void journal(const FolderRef &folder, std::int64_t messageRow, const std::string &op, const std::string &target = {});
    std::int64_t nextUid(std::int64_t folderId);
    // Tells event streams that the folder with this id changed (0: nothing).
    void notifyFolder(std::int64_t folderId);
    Store &m_store;
};

} // namespace ostrel::engine
