#pragma once

#include <string>
#include <string_view>

namespace ostrel::engine {

// Argon2id password hashes in libsodium's self-describing string form. Each check takes 64 MiB
// and a core for a while: at most kMaxConcurrentChecks run at once, and a check past that
// throws ApiError 503 (with Retry-After) at once instead of queueing.
class PasswordHasher
{
public:
    static constexpr int kMaxConcurrentChecks = 2;

    [[nodiscard]] static std::string hash(std::string_view password);
    // Spends the time of one verification against a made-up hash and fails: for unknown
    // addresses, so that timing does not tell which exist.
    static bool verifyNothing(std::string_view password);
    [[nodiscard]] static bool verify(const std::string &hash, std::string_view password);
};

} // namespace ostrel::engine
