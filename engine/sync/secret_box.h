#pragma once

#include <string>

namespace ostrel::engine {

// Secrets the engine must replay to another server (a mailbox's app password), sealed with
// XSalsa20-Poly1305 under a key kept in its own owner-only file. The database alone never
// yields them.
class SecretBox
{
public:
    // Reads the 32-byte key, creating the file (0600) with a random key when it is missing.
    // Throws std::runtime_error when the file cannot be read or created, or has the wrong size.
    explicit SecretBox(const std::string &keyFile);
    ~SecretBox();
    SecretBox(const SecretBox &) = delete;
    SecretBox &operator=(const SecretBox &) = delete;

    // nonce || ciphertext
    [[nodiscard]] std::string seal(const std::string &plain) const;
    // Throws std::runtime_error when the box was not sealed with this key or was altered.
    [[nodiscard]] std::string open(const std::string &sealed) const;

    // The key file beside a database file: "engine.db" gives "engine.db.key".
    [[nodiscard]] static std::string defaultKeyFile(const std::string &dbPath);

private:
    unsigned char *m_key = nullptr; // in sodium's guarded memory
};

} // namespace ostrel::engine
