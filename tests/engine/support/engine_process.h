#pragma once

#include "support/scratch_database.h"

#include <memory>
#include <string>
#include <vector>

namespace ostrel::engine::test {

// A fresh database (ScratchDatabase: a file in a temp dir, or a PostgreSQL database) and, once started, `ostrel-engine serve` on a free loopback port.
class EngineProcess
{
public:
    explicit EngineProcess(ScratchDatabase::Kind kind = ScratchDatabase::Kind::AsTheRun);
    // A second process on the database of `other` (PostgreSQL), with the same key file; the
    // database stays `other`'s. Not a copy: it has a directory and a process of its own.
    struct SameDatabaseAs
    {
        const EngineProcess &other;
    };
    explicit EngineProcess(SameDatabaseAs same);
    EngineProcess(const EngineProcess &) = delete;
    ~EngineProcess();
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Runs `ostrel-engine ARGS…` to completion; returns its exit code, output in *output.
    static int run(const std::vector<std::string> &args, std::string *output = nullptr);

    // Adds the account (or mailbox) to this database; fails the test on error.
    void addAccount(const std::string &email, const std::string &password);
    void addMailbox(const std::string &email, const std::string &password);
    void seedDemo(const std::string &password);

    // `serve` on this database with `more` (what start() runs, without the listen address):
    // a PostgreSQL database needs its key file named.
    [[nodiscard]] std::vector<std::string> serveArgs(const std::vector<std::string> &more = {}) const;

    // Starts serving with the extra options; returns once "listening on" was read.
    void start(const std::vector<std::string> &extra = {});
    void stop();
    // SIGKILL: nothing of the engine's own shutdown runs.
    void kill();

    // The soft limit on open descriptors the next start() gives the process (0: inherited).
    void setSoftDescriptorLimit(unsigned long limit) { m_softDescriptors = limit; }

    [[nodiscard]] unsigned short port() const { return m_port; }
    [[nodiscard]] int pid() const { return m_pid; }
    [[nodiscard]] const std::string &db() const { return m_db; }
    [[nodiscard]] const std::string &dir() const { return m_dir; }
    // The key that seals the mailbox passwords of this database.
    [[nodiscard]] const std::string &keyFile() const { return m_keyFile; }

private:
    static std::string freshDirectory();

    std::string m_dir;
    std::unique_ptr<ScratchDatabase> m_database;
    std::string m_db;
    std::string m_keyFile;
    int m_pid = -1;
    unsigned short m_port = 0;
    unsigned long m_softDescriptors = 0;
};

} // namespace ostrel::engine::test
