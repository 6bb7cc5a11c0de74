#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace ostrel::engine {

class Store;

// Each account's contacts: the people its mail was exchanged with, plus the ones set up for it.
class ContactStore
{
public:
    explicit ContactStore(Store &store);

    // Adds or refreshes a contact keyed by address; a known name or company is kept when the new
    // one is empty.
    void remember(std::int64_t accountId, const std::string &name, const std::string &email,
                  const std::string &company = {});
    // Adds the sender to the contacts of every account that links this mailbox.
    void rememberForMailbox(std::int64_t mailboxId, const std::string &name, const std::string &email);
    // Name or address contains q, ignoring case and accents; most recent first.
    [[nodiscard]] nlohmann::json search(std::int64_t accountId, const std::string &q, int limit);

private:
    Store &m_store;
};

} // namespace ostrel::engine
