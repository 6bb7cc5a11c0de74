/*
 * Reads the tables of one store row by row and inserts them into another, all inside one
 * transaction on the target. For each table the column list is what both sides share, and each
 * value is read as the kind the target declares, so the two databases may differ in dialect. A
 * table's row counts are compared as soon as it is copied and the folder totals after the last
 * table; the commit comes after these checks, so a mismatch throws while nothing is committed yet.
 */
#include "engine/store/store_copy.h"

#include "engine/store/database.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/store/store_error.h"

#include <algorithm>
#include <map>
#include <set>

namespace ostrel::engine {

namespace {

// In the order their references need. folder_counts is not copied: the target's own upkeep
// makes it from the messages, and the check at the end compares it. Leases are not copied:
// they belong to the processes of the source.
constexpr const char *kTables[] = {
    "accounts",     "mailboxes",      "sessions",       "access_tokens", "retired_refresh_tokens",
    "spaces",       "links",          "folders",        "sources",       "messages",
    "tabs",         "sender_rules",   "trusted_images", "contacts",      "remote_accounts",
    "sync_journal", "relay_queue",
};

// Picks the pair of read and bind calls that carries a value across.
enum class Kind { Integer, Real, Text, Blob };

struct Column
{
    std::string name;
    Kind kind;
};

// A table's columns in their order, with what each is declared as.
std::vector<Column> columnsOf(Database &db, const std::string &table)
{
    // The two dialects describe their tables in different catalogs, but both queries give the name
    // in column 0 and the lower-case type in column 1, so one loop reads either.
    const bool postgres = db.dialect() == Database::Dialect::Postgres;
    Statement &st = db.prepare(postgres ? "SELECT column_name, data_type FROM information_schema.columns "
                                          "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position"
                                        : "SELECT name, lower(type) FROM pragma_table_info(?) ORDER BY cid");
    st.bindAll(table);
    std::vector<Column> out;
    while (st.step()) {
        const std::string type = st.text(1);
        // The type names of both dialects share one chain: "bytea" and "blob" both give Blob. A
        // type not listed, such as "character varying", falls through to Text.
        const Kind kind = type == "bytea" || type == "blob"                                 ? Kind::Blob
            : type == "bigint" || type == "integer" || type == "smallint"                   ? Kind::Integer
            : type == "double precision" || type == "real" || type == "numeric"             ? Kind::Real
                                                                                            : Kind::Text;
        out.push_back({st.text(0), kind});
    }
    st.reset();
    return out;
}

// The source's columns that the target has too, in the source's order, each read and bound as
// the target declares it (an SQLite column may hold a value of another type than declared).
std::vector<Column> sharedColumns(Database &from, Database &to, const std::string &table)
{
    // Looked up by name, because the two sides may hold their columns in a different order. A
    // column that only the target has stays out of the INSERT and gets its default there.
    std::map<std::string, Kind> target;
    for (const Column &c : columnsOf(to, table))
        target[c.name] = c.kind;
    std::vector<Column> out;
    for (const Column &c : columnsOf(from, table)) {
        const auto it = target.find(c.name);
        if (it != target.end())
            out.push_back({c.name, it->second});
    }
    return out;
}

std::int64_t countRows(Database &db, const std::string &table)
{
    Statement &st = db.prepare("SELECT COUNT(*) FROM " + table);
    const std::int64_t n = st.step() ? st.integer(0) : 0;
    st.reset();
    return n;
}

// Puts the folder totals in a form that two stores can be compared by: one line for each folder
// and tab, such as "5/primary:12/3" for 12 messages of which 3 are unseen. Rows with both counts
// at zero are left out, so a leftover empty row on one side makes no difference.
std::string folderCounts(Database &db)
{
    Statement &st = db.prepare("SELECT folder_id, tab, total, unseen FROM folder_counts WHERE total <> 0 OR unseen <> 0");
    std::vector<std::string> rows;
    while (st.step())
        rows.push_back(std::to_string(st.integer(0)) + "/" + st.text(1) + ":" + std::to_string(st.integer(2)) + "/"
                       + std::to_string(st.integer(3)));
    st.reset();
    std::sort(rows.begin(), rows.end()); // the stores may order text differently
    std::string out;
    for (const auto &row : rows)
        out += row + "\n";
    return out;
}

} // namespace

std::vector<StoreCopy::TableCount> StoreCopy::run(Store &from, Store &to, const std::function<void(const std::string &)> &progress)
{
    Store::Read source(from);
    Database &in = source.db();
    Store::Transaction tx(to);
    Database &out = to.db();
    // All tables are checked before the first insert, so a target in use is refused without a row
    // written to it.
    for (const char *table : kTables) {
        if (countRows(out, table) != 0)
            throw StoreError(std::string("the target database is not empty (table ") + table + " has rows)");
    }

    std::vector<TableCount> counts;
    for (const char *table : kTables) {
        const std::vector<Column> columns = sharedColumns(in, out, table);
        // For columns id and name these become "id, name" and "?, ?". Both statements use the same
        // names, so position i means the same column in the read and in the write.
        std::string names, marks;
        for (const Column &c : columns) {
            names += (names.empty() ? "" : ", ") + c.name;
            marks += marks.empty() ? "?" : ", ?";
        }
        auto read = in.prepareOnce("SELECT " + names + " FROM " + table);
        Statement &write = out.prepare(std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")");
        std::int64_t rows = 0;
        while (read->step()) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            write.reset();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                // Result columns count from 0, parameters from 1.
                const int col = static_cast<int>(i);
                const int index = col + 1;
                // Tested before the typed reads, so a NULL arrives as NULL and not as a zero or an
                // empty text.
                if (read->isNull(col)) {
                    write.bindNull(index);
                    continue;
                }
                switch (columns[i].kind) {
                case Kind::Integer:
                    write.bind(index, read->integer(col));
                    break;
                case Kind::Real:
                    write.bind(index, read->real(col));
                    break;
                case Kind::Blob:
                    write.bindBlob(index, read->blob(col));
                    break;
                case Kind::Text:
                    write.bind(index, read->text(col));
                    break;
                }
            }
            write.run();
            ++rows;
        }
        read->reset();
        write.reset();
        // pg_get_serial_sequence raises an error for a column that does not exist, so tables
        // without an id must not reach it.
        const bool hasId = std::any_of(columns.begin(), columns.end(), [](const Column &c) { return c.name == "id"; });
        if (out.dialect() == Database::Dialect::Postgres && hasId) {
            // Explicit ids leave an identity column's sequence behind: new rows would collide.
            Statement &serial = out.prepare("SELECT pg_get_serial_sequence(?, 'id')");
            serial.bindAll(table);
            // The function gives NULL when no sequence belongs to the id column; there is nothing
            // to move then.
            const bool hasSequence = serial.step() && !serial.isNull(0);
            serial.reset();
            if (hasSequence)
                out.exec(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM "
                         + table);
        }
        // The search index on PostgreSQL is made by the engine from each message's text.
        if (std::string(table) == "messages")
            MailStore(to).reindexAll();
        // The rows written, the rows now in the target and the rows in the source must be the same
        // number.
        if (countRows(out, table) != rows || countRows(in, table) != rows)
            throw StoreError(std::string("the copy of table ") + table + " does not match its source");
        counts.push_back({table, rows});
        if (progress)
            progress(std::string(table) + ": " + std::to_string(rows));
    }
    // This can only be compared once all messages are in, because the target's totals grow out of
    // them.
    if (folderCounts(in) != folderCounts(out))
        throw StoreError("the folder totals of the copy do not match the source's");
    tx.commit();
    return counts;
}

} // namespace ostrel::engine
