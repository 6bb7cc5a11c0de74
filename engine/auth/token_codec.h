#pragma once

#include <string>
#include <string_view>

namespace ostrel::engine {

// Random bearer tokens and the one-way form in which the store keeps them.
class TokenCodec
{
public:
    // 32 random bytes, URL-safe Base64 without padding.
    [[nodiscard]] static std::string generate();
    // Hex of a 32-byte BLAKE2b hash; what the database holds instead of the token.
    [[nodiscard]] static std::string digest(std::string_view token);
    // Random printable password (for demo mailboxes nobody types into).
    [[nodiscard]] static std::string randomPassword(std::size_t length = 16);
};

} // namespace ostrel::engine
