#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace ostrel::engine {

class Store;

// Inbox tabs of a mailbox, its sender rules and its trusted image senders. Every inbox message
// keeps its resolved tab in messages.tab; changing rules or tabs re-sorts the inbox.
class TabStore
{
public:
    explicit TabStore(Store &store);

    // What decides a message's tab in one mailbox, loaded once per batch.
    struct Resolver
    {
        std::map<std::string, std::string> rules;
        std::set<std::string> hiddenBuiltins;
        std::set<std::string> hiddenOrUnknownCustom;
        std::set<std::string> known;
        [[nodiscard]] std::string resolve(const std::string &fromAddress, const std::string &classified) const;
    };

    void ensureDefaults(std::int64_t mailboxId);
    [[nodiscard]] Resolver resolver(std::int64_t mailboxId);
    [[nodiscard]] nlohmann::json tabs(std::int64_t mailboxId);
    [[nodiscard]] nlohmann::json config(std::int64_t mailboxId);
    // Replaces the tab list; throws ApiError on a malformed list.
    nlohmann::json saveTabs(std::int64_t mailboxId, const nlohmann::json &tabs);
    // An empty category removes the sender's rule.
    void setRule(std::int64_t mailboxId, const std::string &sender, const std::string &category);
    // Recomputes the tab of every inbox message; notifies when anything moved.
    void resort(std::int64_t mailboxId);

    void setTrusted(std::int64_t mailboxId, const std::string &sender, bool allow);
    [[nodiscard]] bool trusted(std::int64_t mailboxId, const std::string &fromAddress);

    static const std::set<std::string> &builtinIds();

private:
    Store &m_store;
};

} // namespace ostrel::engine
