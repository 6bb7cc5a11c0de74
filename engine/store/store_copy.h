#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::engine {

class Store;

// Copies everything an engine keeps from one store into another, empty one (an SQLite file
// into PostgreSQL, when a service outgrows one machine): accounts, sessions, mail and its
// sources, tabs, rules, trusted senders, contacts, linked mailboxes with their sealed passwords
// and journals, the relay queue. Ids are kept, so tokens, UIDs and links stay valid. Runs in
// one transaction of the target: a failure leaves it empty. Counts are compared at the end.
class StoreCopy
{
public:
    struct TableCount
    {
        std::string table;
        std::int64_t rows = 0;
    };

    // Throws StoreError when the target holds anything already or the counts differ.
    static std::vector<TableCount> run(Store &from, Store &to, const std::function<void(const std::string &)> &progress = {});
};

} // namespace ostrel::engine
