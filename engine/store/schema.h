#pragma once

namespace ostrel::engine {

class Database;

// Versioned schema: the same numbered migrations for SQLite (PRAGMA user_version) and
// PostgreSQL (table schema_version). Each migration runs once, in a transaction.
//
// Tables other code writes SQL against:
//   messages m: id, folder_id, uid, date (unix seconds, UTC), from_addr (lower-case), from_name,
//     to_addrs (every To/Cc address and name, space-separated), subject, seen, flagged,
//     has_attachments, category (classifier's value), tab (inbox tab after sender rules),
//     message_id, size, snippet, raw (the RFC 5322 source).
//   SQLite: messages_fts(subject, addresses, sender, body, scope): FTS5, unicode61
//     remove_diacritics 2, rowid = searchKey(date, id) (engine/search/search_query.h), scope =
//     "f<folder id> x<hex of tab>", kept in step by triggers on messages.
//   PostgreSQL: messages.search_doc, a tsvector the engine writes with the row
//     (engine/search/search_pg.h), under a GIN index.
class Schema
{
public:
    static void migrate(Database &db);

private:
    static void migratePostgres(Database &db);
};

} // namespace ostrel::engine
