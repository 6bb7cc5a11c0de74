#pragma once

#include "engine/mail/parsed_message.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::engine {

class Store;

struct FolderRef
{
    std::int64_t id = 0;
    std::int64_t mailboxId = 0;
    std::string name;
    std::string role;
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

    [[nodiscard]] static PreparedMessage prepare(const std::string &raw);

    // Throws ApiError 404 when the folder does not exist. Returns the new UID.
    std::int64_t deliver(std::int64_t mailboxId, const std::string &folderName, const std::string &raw,
                         const PreparedMessage &prepared, bool seen);
    // Files a source into a folder (classified, indexed). Returns the new UID.
    // With a sourceId (from storeSource) the copy shares that stored source instead of its own.
    std::int64_t insert(const FolderRef &folder, const std::string &raw, const PreparedMessage &prepared, bool seen,
                        bool flagged = false, std::int64_t sourceId = 0);
    // The same, preparing the source first (call it outside a transaction).
    std::int64_t insert(const FolderRef &folder, const std::string &raw, bool seen, bool flagged = false,
                        std::int64_t sourceId = 0)
    {
        return insert(folder, raw, prepare(raw), seen, flagged, sourceId);
    }
    // Stores a source that several copies will share; returns its id.
    std::int64_t storeSource(const std::string &raw);

    [[nodiscard]] nlohmann::json page(const FolderRef &folder, const ListFilter &filter, int page, int pageSize);
    [[nodiscard]] std::optional<StoredMessage> message(const FolderRef &folder, std::int64_t uid);
    // Marks one message seen; notifies when it was not.
    void markSeen(const FolderRef &folder, const StoredMessage &message);

    // Runs one list action. uids empty and all=true covers the whole filtered list.
    // Returns the number of messages it was applied to (chosen and found, or the whole list).
    int applyAction(const FolderRef &folder, const std::string &action, const std::vector<std::int64_t> &uids,
                    bool all, const ListFilter &filter, const std::string &to);

private:
    std::vector<std::int64_t> matchingIds(const FolderRef &folder, const ListFilter &filter);
    std::int64_t nextUid(std::int64_t folderId);
    Store &m_store;
};

} // namespace ostrel::engine
