/*
 * Hashes and checks passwords with libsodium, counting the checks in progress in one process-wide
 * atomic so that a check either gets a place before the costly work starts or is refused with an
 * exception.
 */
#include "engine/auth/password_hasher.h"

#include <sodium.h>

#include "engine/http/api_error.h"

#include <atomic>
#include <stdexcept>

namespace ostrel::engine {

namespace {

std::atomic<int> g_checksRunning{0};

// One of the few places for a check, for the life of this object.
class CheckSlot
{
public:
    CheckSlot()
    {
        // fetch_add returns the count from before this caller: with a limit of 2, those who see 0
        // and 1 go on and one who sees 2 is refused. The add is undone by hand because a throwing
        // constructor never gets its destructor run.
        if (g_checksRunning.fetch_add(1) >= PasswordHasher::kMaxConcurrentChecks) {
            g_checksRunning.fetch_sub(1);
            throw ApiError(503, "O servidor está ocupado conferindo senhas. Tente de novo em instantes.").withRetryAfter(1);
        }
    }
    ~CheckSlot() { g_checksRunning.fetch_sub(1); }
    CheckSlot(const CheckSlot &) = delete;
    CheckSlot &operator=(const CheckSlot &) = delete;
};

} // namespace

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
    const CheckSlot slot;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::verifyNothing(std::string_view password)
{
    // Made on the first call, which therefore also pays for one hashing.
    static const std::string dummy = hash("not-a-real-password");
    (void)verify(dummy, password);
    return false;
}

} // namespace ostrel::engine
