/*
 * Draws random secrets from libsodium's generator and turns a token into a fixed-length digest,
 * with each public method making sure the library is initialised first.
 */
#include "engine/auth/token_codec.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace ostrel::engine {

static void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium unavailable");
}

std::string TokenCodec::generate()
{
    ensureSodium();
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // The macro counts the terminating zero: 32 bytes give 43 characters, so 44 are reserved.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string TokenCodec::digest(std::string_view token)
{
    ensureSodium();
    std::array<unsigned char, 32> hash{};
    // No key and no salt, so that the same token gives the same digest each time and the two can
    // be matched.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char *>(token.data()), token.size(),
                       nullptr, 0);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, hash.data(), hash.size());
    return hex;
}

std::string TokenCodec::randomPassword(std::size_t length)
{
    ensureSodium();
    // Leaves out l, I, O, 0 and 1, which are easily misread.
    static constexpr std::string_view alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))];
    return out;
}

} // namespace ostrel::engine
