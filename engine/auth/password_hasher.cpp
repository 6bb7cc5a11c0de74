#include "engine/auth/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace ostrel::engine {

std::string PasswordHasher::hash(std::string_view password)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium unavailable");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::verify(const std::string &hash, std::string_view password)
{
    if (sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::verifyNothing(std::string_view password)
{
    static const std::string dummy = hash("not-a-real-password");
    (void)verify(dummy, password);
    return false;
}

} // namespace ostrel::engine
