#include "engine/store/pg_database.h"

#include "engine/store/store_error.h"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ostrel::engine {

namespace {

constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kBytea = 17;
constexpr Oid kBool = 16;
constexpr Oid kText = 25;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kVarchar = 1043;
// The key of the advisory lock every write transaction takes (any constant of this service).
constexpr long long kWriterLock = 0x6f7374726c;

// libpq's messages end with a newline.
std::string trimmed(std::string message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// SQLSTATE and message of a failed result, without the connection URI (it may hold a password).
StoreError errorOf(PGresult *res, pg_conn *conn, const std::string &what)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn));
    if (state)
        message = std::string(state) + ": " + message;
    return StoreError(what + message);
}

bool changesRows(PGresult *res)
{
    const std::string_view status = PQcmdStatus(res);
    return status.starts_with("INSERT") || status.starts_with("UPDATE") || status.starts_with("DELETE")
        || status.starts_with("MERGE");
}

class PgStatement final : public Statement
{
public:
    // A statement run once goes as the unnamed statement, which the next one replaces: named
    // ones stay on the server for the life of the connection.
    PgStatement(PgDatabase &db, const std::string &sql, bool once)
        : m_db(db)
        , m_once(once)
    {
        m_sql = PgDatabase::translatePlaceholders(sql, &m_count, &m_used);
        m_params.resize(static_cast<std::size_t>(m_count));
    }
    ~PgStatement() override { PQclear(m_result); }

    Statement &reset() override
    {
        clearResult();
        for (Param &p : m_params)
            p = Param{};
        return *this;
    }
    Statement &bindBlob(int index, std::string_view bytes) override { return keep(index, Kind::Blob, bytes); }
    Statement &bindBlobNoCopy(int index, std::string_view bytes) override
    {
        Param &p = param(index);
        p.kind = Kind::Blob;
        p.owned.clear();
        p.view = bytes;
        return *this;
    }
    Statement &bindNull(int index) override
    {
        param(index) = Param{};
        return *this;
    }
    // The bytes come with Database::writeBlob, which writes the value whole.
    Statement &bindZeroBlob(int index, std::int64_t) override { return bindBlob(index, {}); }

    bool step() override
    {
        if (!m_result) {
            execute();
            m_row = 0;
        } else {
            ++m_row;
        }
        return m_row < PQntuples(m_result);
    }
    void run() override
    {
        execute();
        clearResult();
    }

    std::int64_t integer(int column) const override
    {
        if (isNull(column))
            return 0;
        if (m_binary)
            return binaryInteger(column);
        const char *value = PQgetvalue(m_result, m_row, column);
        if (PQftype(m_result, column) == kBool)
            return value[0] == 't' ? 1 : 0;
        std::int64_t out = 0;
        const char *end = value + PQgetlength(m_result, m_row, column);
        const auto [ptr, ec] = std::from_chars(value, end, out);
        if (ec != std::errc() || ptr != end) // numeric (a SUM) or a real: its whole part
            return static_cast<std::int64_t>(std::strtod(value, nullptr));
        return out;
    }
    double real(int column) const override
    {
        if (isNull(column))
            return 0.0;
        if (m_binary)
            return PQftype(m_result, column) == kFloat8 ? std::bit_cast<double>(bigEndian(column))
                                                        : static_cast<double>(binaryInteger(column));
        return std::strtod(PQgetvalue(m_result, m_row, column), nullptr);
    }
    std::string text(int column) const override
    {
        if (isNull(column))
            return {};
        if (PQftype(m_result, column) == kBytea && !m_binary)
            return blob(column);
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::string blob(int column) const override
    {
        if (isNull(column))
            return {};
        const char *value = PQgetvalue(m_result, m_row, column);
        if (PQftype(m_result, column) != kBytea || m_binary)
            return std::string(value, static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
        std::size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(value), &length);
        if (!bytes)
            throw StoreError("out of memory reading a blob");
        std::string out(reinterpret_cast<const char *>(bytes), length);
        PQfreemem(bytes);
        return out;
    }
    bool isNull(int column) const override
    {
        if (!m_result || m_row >= PQntuples(m_result) || column >= PQnfields(m_result))
            return true;
        return PQgetisnull(m_result, m_row, column) != 0;
    }

protected:
    Statement &bindInteger(int index, std::int64_t value) override
    {
        return keep(index, Kind::Integer, std::to_string(value));
    }
    Statement &bindReal(int index, double value) override
    {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return keep(index, Kind::Real, std::string_view(buffer, ec == std::errc() ? end : buffer));
    }
    Statement &bindText(int index, std::string_view value) override { return keep(index, Kind::Text, value); }

private:
    enum class Kind : char { Null = 'n', Integer = 'i', Real = 'r', Text = 't', Blob = 'b' };
    struct Param
    {
        Kind kind = Kind::Null;
        std::string owned;
        std::string_view view;
    };

    // A value held by the statement (its string ends with the NUL that libpq reads text up to).
    Statement &keep(int index, Kind kind, std::string_view bytes)
    {
        Param &p = param(index);
        p.kind = kind;
        p.owned.assign(bytes);
        p.view = p.owned;
        return *this;
    }

    Param &param(int index)
    {
        if (index < 1 || index > m_count)
            throw StoreError("bind: no parameter " + std::to_string(index) + " in: " + m_sql);
        clearResult();
        return m_params[static_cast<std::size_t>(index - 1)];
    }
    void clearResult()
    {
        PQclear(m_result);
        m_result = nullptr;
        m_row = 0;
    }

    void execute()
    {
        clearResult();
        std::string shape;
        std::vector<Oid> types;
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
        for (std::size_t i = 0; i < m_params.size(); ++i) {
            const Param &p = m_params[i];
            shape += static_cast<char>(p.kind);
            // The server infers a text's or a null's type from where it is used; one the SQL
            // never mentions it cannot type, so it goes as text.
            const Oid untyped = m_used[i] ? 0 : kText;
            types.push_back(p.kind == Kind::Integer ? kInt8 : p.kind == Kind::Real ? kFloat8 : p.kind == Kind::Blob ? kBytea : untyped);
            // A blob goes by its length (it may be another's bytes, bindBlobNoCopy); any other
            // value is text, read up to its NUL, which its kept string ends with.
            values.push_back(p.kind == Kind::Null ? nullptr
                                 : p.kind != Kind::Blob ? p.owned.c_str()
                                 : p.view.empty()       ? ""
                                                        : p.view.data());
            lengths.push_back(static_cast<int>(p.view.size()));
            formats.push_back(p.kind == Kind::Blob ? 1 : 0);
        }
        m_db.prepareToRun();
        pg_conn *conn = m_db.handle();
        const bool alone = PQtransactionStatus(conn) == PQTRANS_IDLE;
        const auto send = [&] {
            if (m_epoch != m_db.epoch()) {
                m_prepared.clear(); // a new connection knows none of them
                m_epoch = m_db.epoch();
            }
            m_binary = false;
            return m_once ? PQexecParams(conn, m_sql.c_str(), m_count, types.data(), values.data(), lengths.data(),
                                         formats.data(), 0)
                          : executePrepared(conn, shape, values, lengths, formats, types);
        };
        PGresult *res = nullptr;
        try {
            res = send();
        } catch (const StoreError &) { // preparing it failed
            if (!m_db.reconnectAfterFailure(false))
                throw;
            res = send();
        }
        ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && m_db.reconnectAfterFailure(false)) {
            PQclear(res);
            res = send();
            status = PQresultStatus(res);
        }
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            StoreError error = errorOf(res, conn, "step: ");
            PQclear(res);
            throw error;
        }
        m_result = res;
        if (changesRows(res))
            m_db.noteChanges(std::atoi(PQcmdTuples(res)), alone);
    }

    PGresult *executePrepared(pg_conn *conn, const std::string &shape, const std::vector<const char *> &values,
                              const std::vector<int> &lengths, const std::vector<int> &formats,
                              const std::vector<Oid> &types)
    {
        auto it = m_prepared.find(shape);
        if (it == m_prepared.end()) {
            const std::string name = m_db.nextStatementName();
            PGresult *res = PQprepare(conn, name.c_str(), m_sql.c_str(), m_count, types.data());
            if (PQresultStatus(res) != PGRES_COMMAND_OK) {
                StoreError error = errorOf(res, conn, "prepare: ");
                PQclear(res);
                throw StoreError(std::string(error.what()) + " in: " + m_sql);
            }
            PQclear(res);
            it = m_prepared.emplace(shape, Prepared{name, readsBlobsInBinary(conn, name)}).first;
        }
        m_binary = it->second.binary;
        return PQexecPrepared(conn, it->second.name.c_str(), m_count, values.data(), lengths.data(), formats.data(),
                              m_binary ? 1 : 0);
    }

    // A statement that reads a bytea gets its results in binary: as text a source of megabytes
    // would arrive in hex, twice its size, and be decoded into a third copy. Only when every
    // column is of a type read here in binary (not numeric, which a SUM gives).
    static bool readsBlobsInBinary(pg_conn *conn, const std::string &name)
    {
        PGresult *shape = PQdescribePrepared(conn, name.c_str());
        bool blob = false, readable = PQresultStatus(shape) == PGRES_COMMAND_OK;
        for (int c = 0; readable && c < PQnfields(shape); ++c) {
            const Oid type = PQftype(shape, c);
            blob = blob || type == kBytea;
            readable = type == kBytea || type == kInt8 || type == kInt4 || type == kInt2 || type == kBool
                || type == kText || type == kVarchar || type == kFloat8;
        }
        PQclear(shape);
        return blob && readable;
    }

    // A binary value: network byte order.
    [[nodiscard]] std::uint64_t bigEndian(int column) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(PQgetvalue(m_result, m_row, column));
        std::uint64_t v = 0;
        for (int i = 0; i < PQgetlength(m_result, m_row, column); ++i)
            v = v << 8 | p[i];
        return v;
    }
    [[nodiscard]] std::int64_t binaryInteger(int column) const
    {
        const std::uint64_t v = bigEndian(column);
        switch (PQftype(m_result, column)) {
        case kInt2:
            return static_cast<std::int16_t>(v);
        case kInt4:
            return static_cast<std::int32_t>(v);
        case kFloat8:
            return static_cast<std::int64_t>(std::bit_cast<double>(v));
        default:
            return static_cast<std::int64_t>(v);
        }
    }

    PgDatabase &m_db;
    bool m_once = false;
    std::uint64_t m_epoch = 0; // of the connection m_prepared's statements were prepared on
    std::string m_sql;
    int m_count = 0;
    std::vector<bool> m_used;
    std::vector<Param> m_params;
    struct Prepared
    {
        std::string name;
        bool binary = false;
    };
    std::map<std::string, Prepared> m_prepared; // parameter shape -> server statement
    bool m_binary = false;                      // how the current result came
    PGresult *m_result = nullptr;
    int m_row = 0;
};

} // namespace

PgDatabase::PgDatabase(const std::string &uri, Mode mode)
    : m_readOnly(mode == Mode::ReadOnly)
{
    m_conn = PQconnectdb(uri.c_str());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const std::string message = m_conn ? trimmed(PQerrorMessage(m_conn)) : "out of memory";
        PQfinish(m_conn);
        m_conn = nullptr;
        throw StoreError("cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    setUp();
}

void PgDatabase::setUp()
{
    exec("SET client_min_messages = warning");
    if (m_readOnly)
        exec("SET default_transaction_read_only = on");
}

bool PgDatabase::reconnect()
{
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return false;
    ++m_epoch;
    m_inTransaction = false;
    setUp();
    return true;
}

void PgDatabase::prepareToRun()
{
    if (PQstatus(m_conn) == CONNECTION_BAD && !m_inTransaction)
        (void)reconnect();
}

bool PgDatabase::reconnectAfterFailure(bool safeToRepeat)
{
    if (PQstatus(m_conn) != CONNECTION_BAD || m_inTransaction || !(safeToRepeat || m_readOnly))
        return false;
    return reconnect();
}

PGresult *PgDatabase::run(const std::string &sql)
{
    prepareToRun();
    return PQexec(m_conn, sql.c_str());
}

PgDatabase::~PgDatabase()
{
    m_cache.clear();
    PQfinish(m_conn);
}

void PgDatabase::exec(const std::string &sql)
{
    const bool begins = sql.starts_with("BEGIN");
    const bool ends = sql == "COMMIT" || sql == "ROLLBACK";
    if (ends)
        m_inTransaction = false; // whatever its answer, the transaction is over
    const bool alone = PQtransactionStatus(m_conn) == PQTRANS_IDLE && !begins;
    PGresult *res = run(sql);
    ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && reconnectAfterFailure(begins)) {
        PQclear(res);
        res = PQexec(m_conn, sql.c_str());
        status = PQresultStatus(res);
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        StoreError error = errorOf(res, m_conn, "");
        PQclear(res);
        throw error;
    }
    if (begins)
        m_inTransaction = true;
    // COMMIT of a transaction in which a statement failed ends it with a rollback and no error:
    // nothing of it was stored, and the caller must hear so.
    if (sql == "COMMIT" && std::string_view(PQcmdStatus(res)) != "COMMIT") {
        PQclear(res);
        throw StoreError("transaction rolled back: a statement in it failed");
    }
    // Counted as SQLite counts what sqlite3_exec ran (its last statement's rows, here).
    const bool counted = changesRows(res);
    const int rows = counted ? std::atoi(PQcmdTuples(res)) : 0;
    PQclear(res);
    if (counted)
        noteChanges(rows, alone);
}

void PgDatabase::beginWrite()
{
    exec("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kWriterLock) + ")");
}

Statement &PgDatabase::prepare(const std::string &sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return it->second->reset();
    auto &slot = m_cache[sql];
    slot = std::make_unique<PgStatement>(*this, sql, false);
    return *slot;
}

std::unique_ptr<Statement> PgDatabase::prepareOnce(const std::string &sql)
{
    return std::make_unique<PgStatement>(*this, sql, true);
}

std::int64_t PgDatabase::lastInsertId()
{
    PGresult *res = PQexec(m_conn, "SELECT lastval()");
    if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1) {
        StoreError error = errorOf(res, m_conn, "last insert id: ");
        PQclear(res);
        throw error;
    }
    const std::int64_t id = std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10);
    PQclear(res);
    return id;
}

bool PgDatabase::dataChanged()
{
    Statement &st = prepare("SELECT value FROM store_generation");
    const std::int64_t now = st.step() ? st.integer(0) : 0;
    st.reset();
    const bool changed = now != m_generation;
    m_generation = now;
    return changed;
}

void PgDatabase::noteChanges(int rows, bool committed)
{
    m_changes = rows;
    m_totalChanges += rows;
    if (!committed || rows == 0)
        return;
    // Outside a transaction the statement committed by itself, without Store::Transaction's
    // publishing: counted here, so that the reads of every process see it as they see a commit.
    PGresult *res = PQexec(m_conn, "UPDATE store_generation SET value = value + 1");
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
        StoreError error = errorOf(res, m_conn, "store generation: ");
        PQclear(res);
        throw error;
    }
    PQclear(res);
}

std::string PgDatabase::nextStatementName()
{
    return "s" + std::to_string(++m_names);
}

// PostgreSQL cannot write into a bytea in place, and a source of tens of megabytes is not to be
// held whole (nor copied again into libpq's buffer): it is streamed with COPY, in its binary
// form, into a temporary table of this connection, and the row takes it from there.
void PgDatabase::writeBlob(const char *table, const char *column, std::int64_t id, std::int64_t size,
                           const BlobWriter &write)
{
    if (size > 0x7fffffff)
        throw StoreError("a source over 2 GB cannot be stored");
    // Emptied first: one transaction may write several sources.
    exec("CREATE TEMPORARY TABLE IF NOT EXISTS ostrel_blob (raw BYTEA) ON COMMIT DELETE ROWS; TRUNCATE ostrel_blob");
    PGresult *res = PQexec(m_conn, "COPY ostrel_blob (raw) FROM STDIN (FORMAT binary)");
    if (PQresultStatus(res) != PGRES_COPY_IN) {
        StoreError error = errorOf(res, m_conn, "blob copy: ");
        PQclear(res);
        throw error;
    }
    PQclear(res);
    const auto put = [this](const char *data, std::size_t length) {
        if (PQputCopyData(m_conn, data, static_cast<int>(length)) != 1)
            throw StoreError("blob copy: " + std::string(PQerrorMessage(m_conn)));
    };
    const auto be16 = [](std::uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; };
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>(v & 0xff)};
    };
    // The binary COPY format: signature, flags and header extension; one row of one field with
    // its length; the end mark.
    std::string head("PGCOPY\n\377\r\n\0", 11);
    head += be32(0) + be32(0) + be16(1) + be32(static_cast<std::uint32_t>(size));
    std::int64_t written = 0;
    try {
        put(head.data(), head.size());
        write([&](std::string_view piece) {
            if (written + static_cast<std::int64_t>(piece.size()) > size)
                throw StoreError("source longer than measured");
            constexpr std::size_t kChunk = 256 * 1024;
            for (std::size_t at = 0; at < piece.size(); at += kChunk)
                put(piece.data() + at, std::min(kChunk, piece.size() - at));
            written += static_cast<std::int64_t>(piece.size());
        });
        if (written != size)
            throw StoreError("source shorter than measured");
        const std::string end = be16(0xffff);
        put(end.data(), end.size());
    } catch (...) {
        // The server ends the COPY with an error, and the transaction with it.
        if (PQputCopyEnd(m_conn, "the source was not stored") == 1)
            while (PGresult *rest = PQgetResult(m_conn))
                PQclear(rest);
        throw;
    }
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        throw StoreError("blob copy: " + std::string(PQerrorMessage(m_conn)));
    std::optional<StoreError> failure;
    while (PGresult *rest = PQgetResult(m_conn)) {
        if (PQresultStatus(rest) != PGRES_COMMAND_OK && !failure)
            failure = errorOf(rest, m_conn, "blob copy: ");
        PQclear(rest);
    }
    if (failure)
        throw *failure;
    Statement &st = prepare(std::string("UPDATE ") + table + " SET " + column + " = (SELECT raw FROM ostrel_blob) WHERE id = ?");
    st.bindAll(id);
    st.run();
}

// A bytea arrives whole in libpq's input buffer (which keeps that size for the life of the
// connection) and again in the result: a source of tens of megabytes is read in slices instead,
// each copied from its result into the string, inside one snapshot so that the slices agree.
std::string PgDatabase::readBlob(const char *table, const char *column, std::int64_t id)
{
    constexpr std::int64_t kSlice = 1024 * 1024;
    const std::string where = std::string(" FROM ") + table + " WHERE id = ?1";
    const std::string what = std::string("blob read: ") + table + "." + column + " " + std::to_string(id);
    std::string out;
    readConsistently([&] {
        Statement &length = prepare(std::string("SELECT octet_length(") + column + ")" + where);
        length.bindAll(id);
        const bool found = length.step() && !length.isNull(0);
        const std::int64_t size = found ? length.integer(0) : 0;
        length.reset();
        if (!found)
            throw StoreError(what + ": no such value");
        out.resize(static_cast<std::size_t>(size));
        // substring counts from 1.
        Statement &slice = prepare(std::string("SELECT substring(") + column
                                   + " FROM CAST(?2 AS integer) FOR CAST(?3 AS integer))" + where);
        for (std::int64_t at = 0; at < size; at += kSlice) {
            const std::int64_t want = std::min(kSlice, size - at);
            slice.bindAll(id, at + 1, want);
            const std::string piece = slice.step() ? slice.blob(0) : std::string();
            slice.reset();
            if (static_cast<std::int64_t>(piece.size()) != want)
                throw StoreError(what + ": a slice of " + std::to_string(piece.size()) + " bytes, not " + std::to_string(want));
            std::memcpy(out.data() + at, piece.data(), piece.size());
        }
    });
    return out;
}

void PgDatabase::readConsistently(const std::function<void()> &reads)
{
    prepareToRun();
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        reads();
        return;
    }
    // Opened again first if the server dropped the connection meanwhile, as any read would be.
    exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
    try {
        reads();
    } catch (...) {
        try {
            exec("ROLLBACK");
        } catch (const StoreError &) { // the connection is gone, and the transaction with it
        }
        throw;
    }
    exec("COMMIT");
}

std::string PgDatabase::translatePlaceholders(const std::string &sql, int *count, std::vector<bool> *used)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int highest = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0; // a doubled quote closes and opens again
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
            ++j;
        int index = 0;
        if (j > i + 1) {
            index = std::atoi(sql.substr(i + 1, j - i - 1).c_str());
            i = j - 1;
        } else {
            index = highest + 1;
        }
        highest = std::max(highest, index);
        out += '$' + std::to_string(index);
        if (used) {
            if (static_cast<int>(used->size()) < index)
                used->resize(static_cast<std::size_t>(index), false);
            (*used)[static_cast<std::size_t>(index - 1)] = true;
        }
    }
    *count = highest;
    if (used)
        used->resize(static_cast<std::size_t>(highest), false);
    return out;
}

} // namespace ostrel::engine
