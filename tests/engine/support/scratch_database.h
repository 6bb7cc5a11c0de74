#pragma once

#include <string>

namespace ostrel::engine::test {

// Where a test's engine keeps its data. By default an SQLite file in the test's own directory;
// with OSTREL_TEST_POSTGRES set (the URI of the private server the test run started), a fresh
// database on that server, dropped with this object. The engine's suite runs both ways.
class ScratchDatabase
{
public:
    enum class Kind { AsTheRun, SqliteFile, Postgres };
    explicit ScratchDatabase(const std::string &dir, const std::string &file = "engine.db", Kind kind = Kind::AsTheRun);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    // What `--db` takes: the file's path or the database's URI.
    [[nodiscard]] const std::string &location() const { return m_location; }
    [[nodiscard]] bool postgres() const { return !m_name.empty(); }
    // PostgreSQL: the server ends every connection to this database (as a restart would).
    void dropConnections() const;

    // Whether this run's engines keep their data on PostgreSQL.
    [[nodiscard]] static bool usingPostgres();

private:
    std::string m_location;
    std::string m_name; // the PostgreSQL database, dropped at the end
};

// For tests that read an SQLite file itself (its bytes, its permissions, its schema).
#define OSTREL_SQLITE_ONLY()                                                                                \
    do {                                                                                                   \
        if (::ostrel::engine::test::ScratchDatabase::usingPostgres())                                         \
            GTEST_SKIP() << "reads the SQLite file itself";                                                \
    } while (0)

} // namespace ostrel::engine::test
