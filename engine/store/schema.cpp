#include "engine/store/schema.h"

#include "engine/store/database.h"

#include <string>
#include <vector>

namespace ostrel::engine {

namespace {

const char *const kMigration1 = R"SQL(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  primary_mailbox_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  refresh_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_used INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE access_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX access_tokens_session ON access_tokens(session_id);
CREATE TABLE mailboxes (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  password_gen INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE TABLE spaces (
  id INTEGER PRIMARY KEY,
  public_id TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  icon TEXT NOT NULL,
  notify TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE INDEX spaces_account ON spaces(account_id, position);
CREATE TABLE links (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  space_id INTEGER NOT NULL REFERENCES spaces(id),
  is_primary INTEGER NOT NULL DEFAULT 0,
  password_gen INTEGER NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (account_id, mailbox_id)
);
CREATE INDEX links_space ON links(space_id, position);
CREATE TABLE folders (
  id INTEGER PRIMARY KEY,
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT '',
  uid_next INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL DEFAULT 0,
  UNIQUE (mailbox_id, name)
);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY,
  folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  uid INTEGER NOT NULL,
  date INTEGER NOT NULL,
  from_addr TEXT NOT NULL DEFAULT '',
  from_name TEXT NOT NULL DEFAULT '',
  to_addrs TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  seen INTEGER NOT NULL DEFAULT 0,
  flagged INTEGER NOT NULL DEFAULT 0,
  has_attachments INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT 'primary',
  tab TEXT NOT NULL DEFAULT 'primary',
  message_id TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  snippet TEXT NOT NULL DEFAULT '',
  body_text TEXT NOT NULL DEFAULT '',
  raw BLOB NOT NULL,
  UNIQUE (folder_id, uid)
);
CREATE INDEX messages_folder_date ON messages(folder_id, date DESC, uid DESC);
CREATE INDEX messages_folder_tab_date ON messages(folder_id, tab, date DESC, uid DESC);
CREATE INDEX messages_folder_from ON messages(folder_id, from_addr);
CREATE VIRTUAL TABLE messages_fts USING fts5(
  subject, addresses, body,
  content = '',
  tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, subject, addresses, body)
  VALUES (new.id, new.subject, new.from_name || ' ' || new.from_addr || ' ' || new.to_addrs, new.body_text);
END;
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, addresses, body)
  VALUES ('delete', old.id, old.subject, old.from_name || ' ' || old.from_addr || ' ' || old.to_addrs, old.body_text);
END;
CREATE TRIGGER messages_fts_update AFTER UPDATE OF subject, from_name, from_addr, to_addrs, body_text ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, addresses, body)
  VALUES ('delete', old.id, old.subject, old.from_name || ' ' || old.from_addr || ' ' || old.to_addrs, old.body_text);
  INSERT INTO messages_fts(rowid, subject, addresses, body)
  VALUES (new.id, new.subject, new.from_name || ' ' || new.from_addr || ' ' || new.to_addrs, new.body_text);
END;
CREATE TABLE tabs (
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  tab_id TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT NOT NULL,
  color TEXT,
  hidden INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  PRIMARY KEY (mailbox_id, tab_id)
);
CREATE TABLE sender_rules (
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  sender TEXT NOT NULL,
  category TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (mailbox_id, sender)
);
CREATE TABLE trusted_images (
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  sender TEXT NOT NULL,
  PRIMARY KEY (mailbox_id, sender)
);
CREATE TABLE contacts (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  nome TEXT NOT NULL DEFAULT '',
  empresa TEXT NOT NULL DEFAULT '',
  emails TEXT NOT NULL DEFAULT '[]',
  primary_email TEXT NOT NULL,
  search TEXT NOT NULL DEFAULT '',
  last_used INTEGER NOT NULL DEFAULT 0,
  UNIQUE (account_id, primary_email)
);
)SQL";

// Unseen counts per folder and per inbox tab without visiting the rows.
const char *const kMigration2 = R"SQL(
CREATE INDEX messages_folder_seen ON messages(folder_id, seen);
CREATE INDEX messages_folder_tab_seen ON messages(folder_id, tab, seen);
)SQL";

// Totals and unseen counts per folder and inbox tab, kept by triggers in the same transaction
// as every insert, delete, move, flag change and tab re-sort: a page or the folder list reads
// them instead of counting rows.
const char *const kMigration3 = R"SQL(
CREATE TABLE folder_counts (
  folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  tab TEXT NOT NULL,
  total INTEGER NOT NULL DEFAULT 0,
  unseen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (folder_id, tab)
) WITHOUT ROWID;
INSERT INTO folder_counts (folder_id, tab, total, unseen)
  SELECT folder_id, tab, COUNT(*), SUM(seen = 0) FROM messages GROUP BY folder_id, tab;
CREATE TRIGGER messages_count_insert AFTER INSERT ON messages BEGIN
  INSERT INTO folder_counts (folder_id, tab, total, unseen) VALUES (new.folder_id, new.tab, 1, new.seen = 0)
    ON CONFLICT (folder_id, tab) DO UPDATE SET total = total + 1, unseen = unseen + excluded.unseen;
END;
CREATE TRIGGER messages_count_delete AFTER DELETE ON messages BEGIN
  UPDATE folder_counts SET total = total - 1, unseen = unseen - (old.seen = 0)
    WHERE folder_id = old.folder_id AND tab = old.tab;
END;
CREATE TRIGGER messages_count_update AFTER UPDATE OF folder_id, tab, seen ON messages
  WHEN old.folder_id IS NOT new.folder_id OR old.tab IS NOT new.tab OR (old.seen = 0) IS NOT (new.seen = 0)
BEGIN
  UPDATE folder_counts SET total = total - 1, unseen = unseen - (old.seen = 0)
    WHERE folder_id = old.folder_id AND tab = old.tab;
  INSERT INTO folder_counts (folder_id, tab, total, unseen) VALUES (new.folder_id, new.tab, 1, new.seen = 0)
    ON CONFLICT (folder_id, tab) DO UPDATE SET total = total + 1, unseen = unseen + excluded.unseen;
END;
-- The source of a message delivered to several recipients (attachments included) is stored
-- once and shared by their copies.
CREATE TABLE sources (
  id INTEGER PRIMARY KEY,
  raw BLOB NOT NULL,
  refs INTEGER NOT NULL DEFAULT 0
);
ALTER TABLE messages ADD COLUMN source_id INTEGER REFERENCES sources(id);
CREATE TRIGGER messages_source_delete AFTER DELETE ON messages WHEN old.source_id IS NOT NULL BEGIN
  UPDATE sources SET refs = refs - 1 WHERE id = old.source_id;
  DELETE FROM sources WHERE id = old.source_id AND refs <= 0;
END;
)SQL";

// The keys a search filters and sorts its hits by, next to the message id the full-text index
// yields: a search reads this small index instead of each hit's row (which carries the body and
// the source), and visits rows only for the page it answers.
const char *const kMigration4 = R"SQL(
CREATE INDEX messages_search_keys ON messages(id, folder_id, tab, date, uid, seen, has_attachments);
)SQL";

// Mailboxes that live on a provider's IMAP/SMTP servers: where they are, the sealed password,
// the server's names and UIDs beside ours, and the journal of user actions still to be written
// to the server (kept in the same transaction as the local change, so nothing is lost).
const char *const kMigration5 = R"SQL(
CREATE TABLE remote_accounts (
  mailbox_id INTEGER PRIMARY KEY REFERENCES mailboxes(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  imap_url TEXT NOT NULL,
  smtp_url TEXT NOT NULL,
  login TEXT NOT NULL,
  secret BLOB NOT NULL,
  files_sent INTEGER NOT NULL DEFAULT 0,
  auth_failed INTEGER NOT NULL DEFAULT 0
);
ALTER TABLE folders ADD COLUMN remote_name TEXT;
ALTER TABLE folders ADD COLUMN uid_validity INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN remote_uid_next INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN modseq INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN remote_uid INTEGER;
ALTER TABLE messages ADD COLUMN body_pending INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX messages_remote_uid ON messages(folder_id, remote_uid) WHERE remote_uid IS NOT NULL;
CREATE INDEX messages_body_pending ON messages(folder_id, date DESC) WHERE body_pending = 1;
CREATE TABLE sync_journal (
  id INTEGER PRIMARY KEY,
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  message_row INTEGER NOT NULL,
  op TEXT NOT NULL,
  folder TEXT NOT NULL,
  remote_uid INTEGER NOT NULL,
  uid_validity INTEGER NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX sync_journal_mailbox ON sync_journal(mailbox_id, id);
)SQL";

// Refresh tokens are replaced on every refresh. The hashes of replaced ones are kept for the
// life of their session: one presented again means two parties hold the session's tokens, and
// the session ends.
const char *const kMigrationRetiredRefresh = R"SQL(
CREATE TABLE retired_refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX retired_refresh_tokens_session ON retired_refresh_tokens(session_id);
)SQL";

// The search index answers the folder, the inbox tab and the date range itself, so a search
// visits no row or key index for each hit. Its rowid is the date (Unix seconds, clamped to
// 33 bits) shifted left by 30 bits with the message id in the low bits: the hits come out in
// date order and a date range is a rowid range. The scope column holds "f<folder id>" and
// "x<hex of the tab>"; the sender column the sender's address and name, for "de:". A move,
// a tab change or a date change puts the message in the index again. A search that checks each
// hit anyway (unseen, attachments, de:, para:) reads the folder and the tab from a covering
// index instead of matching their scope words.
const char *const kMigrationSearchScope = R"SQL(
DROP TRIGGER messages_fts_insert;
DROP TRIGGER messages_fts_delete;
DROP TRIGGER messages_fts_update;
DROP TABLE messages_fts;
CREATE VIRTUAL TABLE messages_fts USING fts5(
  subject, addresses, sender, body, scope,
  content = '',
  tokenize = 'unicode61 remove_diacritics 2'
);
INSERT INTO messages_fts(rowid, subject, addresses, sender, body, scope)
  SELECT (max(min(date, 4294967295), -4294967296) << 30) | id, subject,
         from_name || ' ' || from_addr || ' ' || to_addrs, from_addr || ' ' || from_name, body_text,
         'f' || folder_id || ' x' || hex(tab)
  FROM messages;
CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, subject, addresses, sender, body, scope)
  VALUES ((max(min(new.date, 4294967295), -4294967296) << 30) | new.id, new.subject,
          new.from_name || ' ' || new.from_addr || ' ' || new.to_addrs, new.from_addr || ' ' || new.from_name,
          new.body_text, 'f' || new.folder_id || ' x' || hex(new.tab));
END;
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, addresses, sender, body, scope)
  VALUES ('delete', (max(min(old.date, 4294967295), -4294967296) << 30) | old.id, old.subject,
          old.from_name || ' ' || old.from_addr || ' ' || old.to_addrs, old.from_addr || ' ' || old.from_name,
          old.body_text, 'f' || old.folder_id || ' x' || hex(old.tab));
END;
CREATE TRIGGER messages_fts_update
  AFTER UPDATE OF subject, from_name, from_addr, to_addrs, body_text, folder_id, tab, date ON messages
BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, addresses, sender, body, scope)
  VALUES ('delete', (max(min(old.date, 4294967295), -4294967296) << 30) | old.id, old.subject,
          old.from_name || ' ' || old.from_addr || ' ' || old.to_addrs, old.from_addr || ' ' || old.from_name,
          old.body_text, 'f' || old.folder_id || ' x' || hex(old.tab));
  INSERT INTO messages_fts(rowid, subject, addresses, sender, body, scope)
  VALUES ((max(min(new.date, 4294967295), -4294967296) << 30) | new.id, new.subject,
          new.from_name || ' ' || new.from_addr || ' ' || new.to_addrs, new.from_addr || ' ' || new.from_name,
          new.body_text, 'f' || new.folder_id || ' x' || hex(new.tab));
END;
-- de: and para: check the sender and the recipients of each hit here instead of in its row,
-- which carries the body and the source.
CREATE INDEX messages_search_addresses ON messages(id, folder_id, tab, date, uid, seen, has_attachments,
                                                   from_addr, from_name, to_addrs);
)SQL";

} // namespace

// Mail for addresses the engine does not hold, waiting for the operator's relay; and the copies
// in a provider's folders that wait for the server's UID.
const char *const kMigrationRelayQueue = R"SQL(
CREATE TABLE relay_queue (
  id INTEGER PRIMARY KEY,
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  sender TEXT NOT NULL,
  recipients TEXT NOT NULL,
  source BLOB NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  next_attempt INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT ''
);
CREATE INDEX relay_queue_due ON relay_queue(next_attempt);
-- A copy the engine wrote into a provider's folder waits for the server's UID, matched by
-- Message-ID as each message of that folder is filed: without this every filing scanned the folder.
CREATE INDEX messages_awaiting_uid ON messages(folder_id, message_id) WHERE remote_uid IS NULL;
)SQL";

// Gmail shows one message in every folder of its labels: the copies share one stored source,
// found by the message's id there.
const char *const kMigrationGmailIds = R"SQL(
ALTER TABLE messages ADD COLUMN gm_msgid INTEGER;
CREATE INDEX messages_gm_msgid ON messages(gm_msgid) WHERE gm_msgid IS NOT NULL;
)SQL";

// What engine processes sharing one database must agree on: which of them syncs a provider's
// mailbox (SyncLeases), and the login throttle's counts (ThrottleTable; times in milliseconds).
const char *const kMigrationSharedState = R"SQL(
CREATE TABLE sync_leases (
  mailbox_id INTEGER PRIMARY KEY REFERENCES mailboxes(id) ON DELETE CASCADE,
  holder TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sync_leases_holder ON sync_leases(holder);
CREATE TABLE login_throttle (
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  blocked_until INTEGER NOT NULL,
  last_failure INTEGER NOT NULL
);
)SQL";

// A message's last reference deletes its source outright: counting it down first would have
// SQLite write the whole row again (tens of megabytes for a large attachment) just before
// dropping it.
const char *const kMigrationSourceDelete = R"SQL(
DROP TRIGGER messages_source_delete;
CREATE TRIGGER messages_source_delete AFTER DELETE ON messages WHEN old.source_id IS NOT NULL BEGIN
  DELETE FROM sources WHERE id = old.source_id AND refs <= 1;
  UPDATE sources SET refs = refs - 1 WHERE id = old.source_id;
END;
)SQL";

// Sources of 1 MB or more that an older engine left in their message's row move to the shared
// table, as such sources are now filed: a change to the row (seen, a flag, a move) no longer
// writes them again. Ids follow the table's last one; the row keeps an empty blob.
const char *const kMigrationLargeSources = R"SQL(
CREATE TEMP TABLE moved_sources AS
  SELECT id AS message_id,
         (SELECT COALESCE(max(id), 0) FROM sources) + row_number() OVER (ORDER BY id) AS source_id
  FROM messages WHERE source_id IS NULL AND length(raw) >= 1048576;
INSERT INTO sources (id, raw, refs)
  SELECT mv.source_id, m.raw, 1 FROM moved_sources mv JOIN messages m ON m.id = mv.message_id;
UPDATE messages SET raw = X'', source_id = (SELECT source_id FROM moved_sources WHERE message_id = messages.id)
  WHERE id IN (SELECT message_id FROM moved_sources);
DROP TABLE moved_sources;
)SQL";

void Schema::migrate(Database &db)
{
    if (db.dialect() == Database::Dialect::Postgres) {
        migratePostgres(db);
        return;
    }
    // Numbered by position: 6 retired refresh tokens, 7 the search index's scope and order,
    // 8 the relay queue and the provider copies awaiting a UID, 9 Gmail's message ids,
    // 10 what several processes share (sync leases, the login throttle), 11 a source's last
    // reference deletes it without counting it down, 12 large sources out of their rows.
    const std::vector<const char *> migrations = {kMigration1,           kMigration2,      kMigration3,
                                                  kMigration4,           kMigration5,      kMigrationRetiredRefresh,
                                                  kMigrationSearchScope, kMigrationRelayQueue, kMigrationGmailIds,
                                                  kMigrationSharedState, kMigrationSourceDelete,
                                                  kMigrationLargeSources};
    int version = 0;
    {
        Statement &st = db.prepare("PRAGMA user_version");
        if (st.step())
            version = static_cast<int>(st.integer(0));
        st.reset();
    }
    for (int v = version; v < static_cast<int>(migrations.size()); ++v) {
        db.exec("BEGIN IMMEDIATE");
        try {
            db.exec(migrations[static_cast<std::size_t>(v)]);
            db.exec("PRAGMA user_version = " + std::to_string(v + 1));
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
    }
}

} // namespace ostrel::engine
