#include "engine/http/page_cache.h"

namespace ostrel::engine {

namespace {

// What an entry holds in memory: its body, its key twice (map and age list) and the nodes.
std::size_t cost(std::size_t keySize, std::size_t bodySize)
{
    return bodySize + 2 * keySize + 256;
}

} // namespace

PageCache::PageCache(std::size_t maxBytes)
    : m_maxBytes(maxBytes)
{
}

std::string PageCache::flat(const Key &key)
{
    // Lengths first: no folder or tab name can make two keys run together.
    std::string out = std::to_string(key.mailboxId) + ' ' + std::to_string(key.folder.size()) + ' '
        + std::to_string(key.category.size()) + ' ';
    out += key.folder;
    out += key.category;
    out += key.pageSize;
    return out;
}

std::shared_ptr<const std::string> PageCache::find(const Key &key, std::uint64_t generation)
{
    std::lock_guard lock(m_mutex);
    if (generation != m_generation || m_entries.empty())
        return nullptr;
    const auto it = m_entries.find(flat(key));
    return it == m_entries.end() ? nullptr : it->second.body;
}

void PageCache::store(const Key &key, std::uint64_t generation, std::string body)
{
    std::string name = flat(key);
    // The key counts too: it holds parameters as the client sent them.
    const std::size_t size = cost(name.size(), body.size());
    if (size > m_maxBytes)
        return;
    std::lock_guard lock(m_mutex);
    if (generation < m_generation)
        return; // computed before a change another request has already seen
    if (generation > m_generation) {
        m_entries.clear();
        m_order.clear();
        m_bytes = 0;
        m_generation = generation;
    }
    if (const auto old = m_entries.find(name); old != m_entries.end()) {
        m_bytes -= cost(name.size(), old->second.body->size());
        m_order.erase(old->second.age);
        m_entries.erase(old);
    }
    while (m_bytes + size > m_maxBytes && !m_order.empty()) {
        const auto oldest = m_entries.find(m_order.front());
        m_bytes -= cost(oldest->first.size(), oldest->second.body->size());
        m_entries.erase(oldest);
        m_order.pop_front();
    }
    m_order.push_back(name);
    m_bytes += size;
    m_entries.emplace(std::move(name), Entry{std::make_shared<const std::string>(std::move(body)), std::prev(m_order.end())});
}

std::size_t PageCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace ostrel::engine
