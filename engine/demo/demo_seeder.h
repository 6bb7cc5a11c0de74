#pragma once

#include <optional>
#include <string>

namespace ostrel::engine {

class Store;

// Fills a database with the demo account "demo@ostrel.test": three spaces, three linked
// mailboxes, three more local mailboxes to write to, a few hundred Brazilian-Portuguese
// messages over folders, an own inbox tab with rules, and contacts. The content is fixed (a
// fixed seed); dates count back from the hour the seed runs, so the newest mail looks recent.
class DemoSeeder
{
public:
    struct Result
    {
        std::string email;
        std::string password;
        int messages = 0;
    };

    static constexpr const char *kEmail = "demo@ostrel.test";

    static constexpr int kMaxBulkMessages = 5'000'000;

    // Throws ApiError 409 when the demo account exists already. Without a password, a random
    // one is made (and returned). bulkMessages more generated messages (no attachments) go into
    // the account's own inbox, older than the demo mail, for benchmarks.
    static Result seed(Store &store, const std::optional<std::string> &password, int bulkMessages = 0);
};

} // namespace ostrel::engine
