/*
 * Loads or creates one symmetric key in the constructor, then seals and opens strings with it
 * until the destructor wipes it. The key sits in libsodium's guarded allocation, and seal and open
 * read it without changing it. Both rely on the same byte layout of nonce, MAC and ciphertext, so
 * they must change together.
 */
#include "engine/sync/secret_box.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::engine {

namespace {

// Loops because read may return fewer bytes than asked. End of file before size bytes counts as a
// wrong-sized key, as does a read error.
void readAll(int fd, unsigned char *out, std::size_t size, const std::string &path)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("secret key file " + path + " is not a key (32 bytes)");
        got += static_cast<std::size_t>(n);
    }
    // One more byte must not be there: a 33-byte file is rejected instead of being cut to its
    // first 32.
    unsigned char extra = 0;
    if (::read(fd, &extra, 1) != 0)
        throw std::runtime_error("secret key file " + path + " is not a key (32 bytes)");
}

} // namespace

SecretBox::SecretBox(const std::string &keyFile)
{
    // sodium_init returns 1 when the library is already running, so a second SecretBox passes this
    // check.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to start");
    m_key = static_cast<unsigned char *>(sodium_malloc(crypto_secretbox_KEYBYTES));
    if (!m_key)
        throw std::runtime_error("no memory for the secret key");
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes creation fail if another process made the file since the first open, so its
        // key is never overwritten.
        fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // The destructor does not run when a constructor throws, so each failing path from
            // here on frees the key itself.
            sodium_free(m_key);
            throw std::runtime_error("cannot create secret key file " + keyFile + ": " + std::strerror(errno));
        }
        crypto_secretbox_keygen(m_key);
        const bool ok = ::write(fd, m_key, crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES && ::fsync(fd) == 0;
        ::close(fd);
        // A short key file left behind would fail the size check in readAll at the next start, so
        // it is removed.
        if (!ok) {
            ::unlink(keyFile.c_str());
            sodium_free(m_key);
            throw std::runtime_error("cannot write secret key file " + keyFile);
        }
        return;
    }
    if (fd < 0) {
        sodium_free(m_key);
        throw std::runtime_error("cannot read secret key file " + keyFile + ": " + std::strerror(errno));
    }
    try {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
            ::fchmod(fd, 0600); // a key others can read protects nothing
        readAll(fd, m_key, crypto_secretbox_KEYBYTES, keyFile);
    } catch (...) {
        ::close(fd);
        sodium_free(m_key);
        throw;
    }
    ::close(fd);
}

SecretBox::~SecretBox()
{
    // sodium_free overwrites the key before giving the memory back.
    sodium_free(m_key);
}

std::string SecretBox::seal(const std::string &plain) const
{
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A fresh nonce for each call: reusing one under the same key would expose how two plaintexts
    // differ. It travels in front of the ciphertext because open needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.data()),
                          plain.size(), nonce, m_key);
    return out;
}

std::string SecretBox::open(const std::string &sealed) const
{
    // The nonce takes 24 bytes and the MAC 16, so a 10-byte password is sealed into 50 bytes and
    // an empty one into 40. Anything shorter than 40 would make the subtraction below wrap around.
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw std::runtime_error("stored secret is damaged");
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.data());
    std::string out(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce, m_key)
        != 0)
        throw std::runtime_error("stored secret does not open with this key");
    return out;
}

std::string SecretBox::defaultKeyFile(const std::string &dbPath)
{
    return dbPath + ".key";
}

} // namespace ostrel::engine
