/*
 * Keeps weak references to open streams, keyed by mailbox, beside a count of streams per session,
 * both under one mutex. A stream adds itself when it starts and removes itself when it closes, so
 * the hub never keeps one alive. Publishing collects strong references under the lock and sends
 * after releasing it.
 */
#include "engine/events/event_hub.h"

#include "engine/events/event_stream.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace ostrel::engine {

void EventHub::add(const std::shared_ptr<EventStream> &stream)
{
    std::lock_guard lock(m_mutex);
    m_byMailbox.emplace(stream->mailboxId(), stream);
}

// Also drops entries of this mailbox whose stream is already destroyed, so leftovers go with the
// next removal.
void EventHub::remove(const EventStream *stream)
{
    std::lock_guard lock(m_mutex);
    auto [begin, end] = m_byMailbox.equal_range(stream->mailboxId());
    for (auto it = begin; it != end;) {
        auto locked = it->second.lock();
        if (!locked || locked.get() == stream)
            it = m_byMailbox.erase(it);
        else
            ++it;
    }
}

void EventHub::publishFolder(std::int64_t mailboxId, const std::string &folder)
{
    std::vector<std::shared_ptr<EventStream>> targets;
    {
        std::lock_guard lock(m_mutex);
        auto [begin, end] = m_byMailbox.equal_range(mailboxId);
        for (auto it = begin; it != end; ++it)
            if (auto s = it->second.lock())
                targets.push_back(std::move(s));
    }
    // The default error handler throws on a folder name that is not valid UTF-8; this one writes
    // replacement characters instead.
    const std::string data = nlohmann::json{{"folder", folder}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const auto &s : targets)
        s->send("mailbox", data);
}

// The map is keyed by mailbox, so finding a session's streams means walking all entries.
void EventHub::endSession(std::int64_t sessionId)
{
    std::vector<std::shared_ptr<EventStream>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (auto &[mailbox, weak] : m_byMailbox)
            if (auto s = weak.lock(); s && s->sessionId() == sessionId)
                targets.push_back(std::move(s));
    }
    for (const auto &s : targets)
        s->expire();
}

bool EventHub::reserveSessionStream(std::int64_t sessionId)
{
    std::lock_guard lock(m_mutex);
    // A new session starts at 0 here. With the limit of 32, the 32nd call returns true and the
    // 33rd false, leaving the count at 32.
    int &count = m_streamsPerSession[sessionId];
    if (count >= kMaxStreamsPerSession)
        return false;
    ++count;
    return true;
}

void EventHub::releaseSessionStream(std::int64_t sessionId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_streamsPerSession.find(sessionId);
    // The entry goes when its count reaches 0, so ended sessions leave nothing behind; an unknown
    // session is ignored.
    if (it != m_streamsPerSession.end() && --it->second <= 0)
        m_streamsPerSession.erase(it);
}

std::size_t EventHub::size()
{
    std::lock_guard lock(m_mutex);
    return m_byMailbox.size();
}

} // namespace ostrel::engine
