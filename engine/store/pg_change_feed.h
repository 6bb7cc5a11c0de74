#pragma once

#include "engine/store/change_feed.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel::engine {

// LISTEN on a connection of its own, on a thread of its own; NOTIFY inside the writer's
// transaction, so a change is announced exactly when it commits. Each process tags what it
// sends, and skips its own announcements (it has told its streams already).
class PgChangeFeed final : public ChangeFeed
{
public:
    PgChangeFeed(std::string uri, Receiver receiver);
    ~PgChangeFeed() override;

    void publish(Database &writer, const Changes &changes) override;

    static constexpr const char *kChannel = "ostrel_changes";

private:
    void listen();

    std::string m_uri;
    Receiver m_receiver;
    std::string m_origin;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_tried;
    bool m_firstTry = false; // under m_mutex: the first LISTEN was answered, one way or the other
    std::thread m_thread;
};

} // namespace ostrel::engine
