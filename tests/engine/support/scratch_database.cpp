/*
 * Gives each test its own storage: a file path when SQLite is asked for or no server is
 * configured, otherwise a newly created PostgreSQL database. Administrative statements each use a
 * short connection to the configured server. A non-empty name marks a database this object must
 * drop; in the file case nothing is created or removed here.
 */
#include "support/scratch_database.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace ostrel::engine::test {

namespace {

const char *serverUri()
{
    const char *uri = std::getenv("OSTREL_TEST_POSTGRES");
    return uri && *uri ? uri : nullptr;
}

void runOnServer(const std::string &sql)
{
    PGconn *conn = PQconnectdb(serverUri());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish frees the connection that owns the text.
        const std::string error = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test PostgreSQL: " + error);
    }
    PGresult *res = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    const std::string error = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error("test PostgreSQL: " + error + " in: " + sql);
}

// The server's URI with another database: "postgresql:///postgres?host=…" -> "postgresql:///NAME?host=…".
std::string withDatabase(const std::string &uri, const std::string &name)
{
    const std::size_t slash = uri.find('/', uri.find("://") + 3);
    const std::size_t query = uri.find('?', slash);
    return uri.substr(0, slash + 1) + name + (query == std::string::npos ? "" : uri.substr(query));
}

} // namespace

bool ScratchDatabase::usingPostgres()
{
    return serverUri() != nullptr;
}

ScratchDatabase::ScratchDatabase(const std::string &dir, const std::string &file, Kind kind)
{
    if (kind == Kind::Postgres && !serverUri())
        throw std::runtime_error("no test PostgreSQL (OSTREL_TEST_POSTGRES)");
    if (kind == Kind::SqliteFile || !serverUri()) {
        m_location = dir + "/" + file;
        return;
    }
    static std::atomic<int> counter{0};
    // The pid separates test processes running at once, the counter databases within one.
    m_name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_"
        + std::to_string(static_cast<unsigned>(std::rand()) % 100000);
    runOnServer("CREATE DATABASE " + m_name);
    m_location = withDatabase(serverUri(), m_name);
}

void ScratchDatabase::dropConnections() const
{
    // Leaving out its own backend lets this statement finish.
    runOnServer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + m_name
                + "' AND pid <> pg_backend_pid()");
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_name.empty())
        return;
    // An exception leaving a destructor would end the test program. FORCE disconnects sessions
    // that would otherwise block the drop.
    try {
        runOnServer("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (...) {
    }
}

} // namespace ostrel::engine::test
