#pragma once

#include "engine/sync/provider_registry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::engine {

class Store;
class TlsTrust;

struct RelaySettings
{
    ServerUrl server;
    std::string login; // empty: no AUTH
    std::string password;
    // How long a message is tried before it comes back to its sender.
    std::chrono::seconds giveUpAfter{24 * 3600};
    std::chrono::seconds firstRetry{60};
    std::chrono::seconds maxRetry{3600};
    std::chrono::seconds commandTimeout{60};
};

// Mail from the engine's own mailboxes to addresses it does not hold goes out through the
// operator's relay. A message is queued in the database in the send's own transaction, so an
// accepted send is never lost; one thread hands the queue to the relay, retrying with backoff,
// and turns what the relay refuses for good, or what it has not taken after a day, into a
// bounce in the sender's inbox.
class RelayQueue
{
public:
    RelayQueue(Store &store, const TlsTrust &trust, RelaySettings settings);
    ~RelayQueue();
    RelayQueue(const RelayQueue &) = delete;
    RelayQueue &operator=(const RelayQueue &) = delete;

    // Inside the caller's write transaction.
    void enqueue(std::int64_t mailboxId, const std::string &from, const std::vector<std::string> &recipients,
                 const std::string &raw, const std::string &subject);
    // Something was queued: look now rather than at the next retry.
    void kick();
    void stop();

private:
    struct Item
    {
        std::int64_t id = 0;
        std::int64_t mailboxId = 0;
        std::string from;
        std::vector<std::string> recipients;
        std::string subject;
        std::int64_t createdAt = 0;
        int attempts = 0;
    };
    void run();
    // Seconds until the next item is due (0 when one is due now), or none when the queue is empty.
    std::optional<std::int64_t> nextDue();
    void attempt(const Item &item);
    // The original goes back attached; the queue row goes.
    void bounce(const Item &item, const std::string &reason, std::string original);

    Store &m_store;
    const TlsTrust &m_trust;
    RelaySettings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_woken = false;
    std::thread m_thread;
};

} // namespace ostrel::engine
