#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ostrel::engine {

class EventStream;

// Who listens to which mailbox. Publishing hands the event to each stream's own strand.
class EventHub
{
public:
    void add(const std::shared_ptr<EventStream> &stream);
    void remove(const EventStream *stream);
    // A "mailbox" event naming the folder, to every open stream of that mailbox.
    void publishFolder(std::int64_t mailboxId, const std::string &folder);
    // Ends every stream of the session with "expired".
    void endSession(std::int64_t sessionId);
    [[nodiscard]] std::size_t size();

    // Open streams one session may hold at once (a client opens one per mailbox it shows).
    static constexpr int kMaxStreamsPerSession = 32;
    // Counts one more stream of the session; false (and nothing counted) when it holds the
    // most it may. Each true must be matched by one releaseSessionStream.
    [[nodiscard]] bool reserveSessionStream(std::int64_t sessionId);
    void releaseSessionStream(std::int64_t sessionId);

private:
    std::mutex m_mutex;
    std::unordered_map<std::int64_t, int> m_streamsPerSession;
    std::unordered_multimap<std::int64_t, std::weak_ptr<EventStream>> m_byMailbox;
};

} // namespace ostrel::engine
