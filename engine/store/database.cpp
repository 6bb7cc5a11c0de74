#include "engine/store/database.h"

#include "engine/store/store_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::engine {

Database::Database(const std::string &path, Mode mode)
{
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

Database::~Database()
{
    m_cache.clear();
    sqlite3_close(m_db);
}

void Database::exec(const std::string &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError(message, rc);
    }
}

Statement &Database::prepare(const std::string &sql)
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
    slot = std::make_unique<Statement>(stmt);
    return *slot;
}

std::unique_ptr<Statement> Database::prepareOnce(const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError("prepare: " + std::string(sqlite3_errmsg(m_db)) + " in: " + sql, rc);
    return std::make_unique<Statement>(stmt);
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool Database::dataChanged()
{
    unsigned version = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return true;
    const bool changed = version != m_dataVersion;
    m_dataVersion = version;
    return changed;
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

} // namespace ostrel::engine
