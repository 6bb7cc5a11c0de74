#include "engine/store/sqlite_database.h"

#include "engine/search/search_query.h"
#include "engine/store/sqlite_statement.h"
#include "engine/store/store_error.h"

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::engine {

namespace {

int registerOnOpen(sqlite3 *db, const char **, const struct sqlite3_api_routines *)
{
    registerSearchFunctions(db);
    return SQLITE_OK;
}

// Set before SQLite's first use in the process. SQLite otherwise counts every allocation under
// one process-wide mutex, for statistics the engine never reads: with four read connections
// searching at once, waiting on that lock took more time than the searches' own work in places.
// Every connection, whoever opens it, gets the search function.
const bool s_processSetUp = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // refused, harmlessly, if SQLite was already in use
    return sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&registerOnOpen)) == SQLITE_OK;
}();

} // namespace

SqliteDatabase::SqliteDatabase(const std::string &path, Mode mode)
{
    (void)s_processSetUp;
    const bool file = !path.empty() && path != ":memory:" && !path.starts_with("file:");
    if (mode == Mode::ReadWrite && file) {
        // Mail and password hashes: the file (and the WAL and shared-memory files, which SQLite
        // creates with the database's permissions) is for the service's user only.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        // A file that already existed with looser permissions (copied, restored, made by an
        // older release) is tightened, with the WAL and shared-memory files left beside it.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            struct stat st{};
            const std::string name = path + suffix;
            if (::stat(name.c_str(), &st) == 0 && (st.st_mode & 0077) != 0)
                ::chmod(name.c_str(), st.st_mode & 0700);
        }
    }
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
        | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open database " + path + ": " + message, rc);
    }
    sqlite3_busy_timeout(m_db, 5000);
    if (mode == Mode::ReadOnly) {
        // Pages, searches and the folder list read the folder and search indexes (a few MB at
        // 100,000 messages); the default 2 MB cache re-read them from the file on every search.
        exec("PRAGMA cache_size = -16000");
        return;
    }
    exec("PRAGMA journal_mode = WAL");
    // An acknowledged send must survive a power cut: every commit reaches the disk.
    exec("PRAGMA synchronous = FULL");
    exec("PRAGMA foreign_keys = ON");
}

SqliteDatabase::~SqliteDatabase()
{
    m_cache.clear();
    sqlite3_close(m_db);
}

void SqliteDatabase::exec(const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError(message, rc);
    }
}

Statement &SqliteDatabase::prepare(const std::string &sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return it->second->reset();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError("prepare: " + std::string(sqlite3_errmsg(m_db)) + " in: " + sql, rc);
    auto &slot = m_cache[sql];
    slot = std::make_unique<SqliteStatement>(stmt);
    return *slot;
}

std::unique_ptr<Statement> SqliteDatabase::prepareOnce(const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError("prepare: " + std::string(sqlite3_errmsg(m_db)) + " in: " + sql, rc);
    return std::make_unique<SqliteStatement>(stmt);
}

std::int64_t SqliteDatabase::lastInsertId()
{
    return sqlite3_last_insert_rowid(m_db);
}

bool SqliteDatabase::dataChanged()
{
    unsigned version = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return true;
    const bool changed = version != m_dataVersion;
    m_dataVersion = version;
    return changed;
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

std::int64_t SqliteDatabase::totalChanges() const
{
    return sqlite3_total_changes64(m_db);
}

void SqliteDatabase::resetStatements()
{
    sqlite3_stmt *stmt = nullptr;
    while ((stmt = sqlite3_next_stmt(m_db, stmt)) != nullptr)
        sqlite3_reset(stmt);
}

// Incremental blob I/O: a source of tens of megabytes is never whole in memory.
void SqliteDatabase::writeBlob(const char *table, const char *column, std::int64_t id, std::int64_t size,
                               const BlobWriter &write)
{
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", table, column, id, 1, &blob) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(m_db);
        sqlite3_blob_close(blob);
        throw StoreError("blob open: " + error);
    }
    struct Closer
    {
        sqlite3_blob *blob;
        ~Closer() { sqlite3_blob_close(blob); }
    } closer{blob};
    constexpr std::size_t kChunk = 256 * 1024;
    std::string buffer;
    buffer.reserve(kChunk);
    std::int64_t offset = 0;
    auto flush = [&] {
        if (buffer.empty())
            return;
        if (offset + static_cast<std::int64_t>(buffer.size()) > size)
            throw StoreError("source longer than measured");
        const int rc = sqlite3_blob_write(blob, buffer.data(), static_cast<int>(buffer.size()), static_cast<int>(offset));
        if (rc != SQLITE_OK)
            throw StoreError(std::string("blob write: ") + sqlite3_errstr(rc), rc);
        offset += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
    };
    write([&](std::string_view piece) {
        while (!piece.empty()) {
            const std::size_t n = std::min(piece.size(), kChunk - buffer.size());
            buffer.append(piece.substr(0, n));
            piece.remove_prefix(n);
            if (buffer.size() == kChunk)
                flush();
        }
    });
    flush();
    if (offset != size)
        throw StoreError("source shorter than measured");
}

// Incremental blob I/O reads the overflow pages straight into the string; sqlite3_column_blob
// would first assemble the value in a buffer of SQLite's own.
std::string SqliteDatabase::readBlob(const char *table, const char *column, std::int64_t id)
{
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", table, column, id, 0, &blob) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(m_db);
        sqlite3_blob_close(blob);
        throw StoreError(std::string("blob open: ") + table + "." + column + " " + std::to_string(id) + ": " + error);
    }
    struct Closer
    {
        sqlite3_blob *blob;
        ~Closer() { sqlite3_blob_close(blob); }
    } closer{blob};
    std::string out(static_cast<std::size_t>(sqlite3_blob_bytes(blob)), '\0');
    // SQLite reads each of its pages through the connection's page cache, and a value of
    // megabytes would leave the cache full of pages read once (16 MB on a read connection),
    // having pushed out the index pages all the same: it is read through a cache of a few pages
    // instead, which grows back to its size as later reads need. Not inside a write, whose
    // changed pages the cache holds.
    struct SmallCache
    {
        SqliteDatabase &db;
        int kept = 0;
        explicit SmallCache(SqliteDatabase &d) : db(d)
        {
            Statement &st = db.prepare("PRAGMA cache_size");
            kept = st.step() ? static_cast<int>(st.integer(0)) : 0;
            st.reset();
            db.exec("PRAGMA cache_size = 16");
        }
        ~SmallCache() { sqlite3_exec(db.m_db, ("PRAGMA cache_size = " + std::to_string(kept)).c_str(), nullptr, nullptr, nullptr); }
    };
    std::optional<SmallCache> small;
    if (out.size() >= kLargeBlob && sqlite3_txn_state(m_db, "main") != SQLITE_TXN_WRITE)
        small.emplace(*this);
    if (!out.empty()) {
        const int rc = sqlite3_blob_read(blob, out.data(), static_cast<int>(out.size()), 0);
        if (rc != SQLITE_OK)
            throw StoreError(std::string("blob read: ") + sqlite3_errstr(rc), rc);
    }
    return out;
}

void SqliteDatabase::readConsistently(const std::function<void()> &reads)
{
    if (!sqlite3_get_autocommit(m_db)) {
        reads();
        return;
    }
    exec("BEGIN");
    try {
        reads();
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    exec("COMMIT");
}

} // namespace ostrel::engine
