#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::engine {

class Database;

// Tells the other engine processes on the same database which folders a commit changed, and
// this process what theirs changed: on PostgreSQL through LISTEN/NOTIFY. An SQLite file is
// served by one process, so it has none (open() gives nullptr).
class ChangeFeed
{
public:
    using Changes = std::vector<std::pair<std::int64_t, std::string>>; // mailbox, folder
    // Changes another process committed; called on the feed's own thread. An empty list says
    // only that something changed (or may have, while the feed was reconnecting).
    using Receiver = std::function<void(const Changes &changes)>;

    [[nodiscard]] static std::unique_ptr<ChangeFeed> open(const std::string &location, Receiver receiver);
    virtual ~ChangeFeed() = default;

    // Inside the writer's transaction, before its COMMIT of changed rows: delivered to the
    // others if it commits.
    virtual void publish(Database &writer, const Changes &changes) = 0;
};

} // namespace ostrel::engine
