// The store's delivery API and transactions, used in-process.
#include "engine/http/page_cache.h"
#include "engine/mail/message_builder.h"
#include "engine/mail/message_parser.h"
#include "engine/store/account_store.h"
#include "engine/store/mail_store.h"
#include "engine/store/sqlite_database.h"
#include "engine/store/store.h"
#include "engine/store/store_error.h"
#include "engine/store/tab_store.h"
#include "engine/sync/remote_store.h"
#include "engine/sync/secret_box.h"

#include "support/mime_samples.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <functional>
#include <thread>
#include <set>
#include <mutex>
#include <condition_variable>
#include <future>

using namespace ostrel::engine;

namespace {

class StoreTest : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        m_store->setChangeListener([this](std::int64_t mailbox, const std::string &folder) {
            m_events.push_back(std::to_string(mailbox) + ":" + folder);
        });
    }
    // The messages of the mailbox, in any folder, that the search index finds (either store's).
    std::int64_t found(const std::string &query)
    {
        MailStore mail(*m_store);
        std::int64_t n = 0;
        for (const auto &f : mail.folders(m_mailbox))
            n += mail.page(*mail.folder(m_mailbox, f["name"].get<std::string>()), {"", query}, 1, 1)["total"].get<std::int64_t>();
        return n;
    }

    static std::string raw(const std::string &subject, const std::string &body)
    {
        return "From: Maria Souza <Maria@Exemplo.COM>\r\nTo: caixa@ostrel.test\r\nSubject: " + subject
               + "\r\nDate: Tue, 14 Jan 2025 10:00:00 -0300\r\nMessage-ID: <" + subject + "@x>\r\n\r\n" + body + "\r\n";
    }

    std::vector<std::string> m_events;
};

TEST_F(StoreTest, DeliverRawFilesParsesIndexesAndNotifies)
{
    const auto first = m_store->deliverRaw(m_mailbox, "INBOX", raw("Reunião", "Vamos falar do orçamento"));
    const auto second = m_store->deliverRaw(m_mailbox, "INBOX", raw("Outra", "nada a ver"), true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(m_events, (std::vector<std::string>{std::to_string(m_mailbox) + ":INBOX", std::to_string(m_mailbox) + ":INBOX"}));

    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE from_addr = 'maria@exemplo.com' AND from_name = 'Maria Souza'"), 2);
    EXPECT_EQ(count("SELECT date FROM messages WHERE uid = 1"), 1736859600);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE seen = 1"), 1);
    // Accents and case do not matter to the index.
    EXPECT_EQ(found("orcamento"), 1);
    EXPECT_EQ(found("assunto:reuniao"), 1);

    // Deleting for good takes the message out of the index; UIDs are not reused.
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const auto trash = *mail.folderByRole(m_mailbox, "trash");
    EXPECT_EQ(mail.applyAction(inbox, "trash", {1}, false, {}, ""), 1);
    EXPECT_EQ(mail.applyAction(trash, "trash", {1}, false, {}, ""), 1);
    EXPECT_EQ(found("orcamento"), 0);
    EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Nova", "x")), 3);

    EXPECT_THROW(m_store->deliverRaw(m_mailbox, "Inexistente", raw("X", "y")), std::exception);
}

// A large send is written into its row as it is encoded: the row holds exactly the pieces
// written, and a source that does not come to the size it announced files nothing.
TEST_F(StoreTest, AStreamedSourceFillsItsRowOrFilesNothing)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const std::string filler(600 * 1024 + 7, 'q'); // more than one of the writer's buffers
    const std::string source = raw("Em pedaços", filler);
    const auto pieces = [&](std::int64_t size) {
        return StreamedSource{size, [&source](const std::function<void(std::string_view)> &put) {
                                  for (std::size_t at = 0; at < source.size(); at += 1000)
                                      put(std::string_view(source).substr(at, 1000));
                              }};
    };
    const auto stored = [this](const std::string &sql) {
        std::lock_guard lock(m_store->mutex());
        Statement &st = m_store->db().prepare(sql);
        std::string out = st.step() ? st.blob(0) : std::string("(none)");
        st.reset();
        return out;
    };
    const PreparedMessage prepared = MailStore::prepare(source);
    const std::int64_t size = static_cast<std::int64_t>(source.size());
    EXPECT_EQ(mail.insert(inbox, pieces(size), prepared, false), 1);
    EXPECT_TRUE(stored("SELECT raw FROM messages WHERE uid = 1") == source);
    EXPECT_EQ(count("SELECT size FROM messages WHERE uid = 1"), size);
    EXPECT_GT(mail.storeSource(pieces(size)), 0);
    EXPECT_TRUE(stored("SELECT raw FROM sources") == source);

    for (const std::int64_t wrong : {size - 1, size + 1}) {
        SCOPED_TRACE(wrong);
        EXPECT_THROW(mail.insert(inbox, pieces(wrong), prepared, false), StoreError);
        EXPECT_THROW(mail.storeSource(pieces(wrong)), StoreError);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(found("pedacos"), 1);
}

// What filing reads of a sent message comes from the same message built with its attachments
// empty: for any kind of attachment it must read what the whole copy gives.
TEST_F(StoreTest, ASendIsFiledAsItsWholeCopyWouldBe)
{
    OutgoingMail out;
    out.from = {"", "caixa@ostrel.test"};
    out.to = {{"Bruno", "bruno@ostrel.test"}};
    out.cc = {{"", "carla@ostrel.test"}};
    out.bcc = {{"", "oculto@ostrel.test"}};
    out.subject = "Relatório de março";
    out.text = "Segue o relatório, com acentuação e uma linha bem comprida " + std::string(200, 'x');
    out.date = 1736859600;
    out.messageId = "id-123@ostrel.test";
    std::string bytes(5000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    for (const char *type : {"application/pdf", "text/plain", "text/html", "message/rfc822", "multipart/mixed", "image/png"}) {
        MailAttachment a;
        a.filename = std::string("anexo-") + type;
        a.contentType = type;
        a.data = std::string(type) == "message/rfc822" ? "Subject: dentro\r\n\r\ncorpo\r\n" : bytes;
        out.attachments.push_back(a);
    }
    MailAttachment borrowed;
    borrowed.filename = "emprestado.bin";
    borrowed.contentType = "application/octet-stream";
    borrowed.borrowed = bytes;
    out.attachments.push_back(borrowed);

    for (const bool bcc : {true, false}) {
        SCOPED_TRACE(bcc);
        const BuiltMessage built(out, bcc);
        const std::string whole = built.toString();
        EXPECT_EQ(static_cast<std::int64_t>(whole.size()), built.size());
        const PreparedMessage a = MailStore::prepare(whole);
        const PreparedMessage b = MailStore::prepare(built.withoutAttachmentBytes());
        EXPECT_EQ(a.parsed.subject, b.parsed.subject);
        EXPECT_EQ(a.parsed.date, b.parsed.date);
        EXPECT_EQ(a.parsed.messageId, b.parsed.messageId);
        EXPECT_EQ(a.parsed.text, b.parsed.text);
        EXPECT_EQ(a.parsed.html, b.parsed.html);
        EXPECT_EQ(a.parsed.headers, b.parsed.headers);
        EXPECT_EQ(a.category, b.category);
        EXPECT_EQ(a.body, b.body);
        const auto addresses = [](const ParsedMessage &p) {
            std::string out;
            for (const auto *list : {&p.from, &p.to, &p.cc})
                for (const auto &m : *list)
                    out += m.name + "<" + m.email + ">;";
            return out;
        };
        EXPECT_EQ(addresses(a.parsed), addresses(b.parsed));
        ASSERT_EQ(a.parsed.attachments.size(), b.parsed.attachments.size());
        for (std::size_t i = 0; i < a.parsed.attachments.size(); ++i) {
            EXPECT_EQ(a.parsed.attachments[i].isInline, b.parsed.attachments[i].isInline) << i;
            EXPECT_EQ(a.parsed.attachments[i].contentType, b.parsed.attachments[i].contentType) << i;
        }
        // The borrowed bytes are in the copy as if they had been the attachment's own.
        const auto parts = MessageParser::attachments(whole);
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back().data, bytes);
    }
}

TEST_F(StoreTest, AFailedInnerStepRollsBackTheWholeTransactionAndSaysSo)
{
    m_events.clear();
    {
        Store::Transaction tx(*m_store);
        m_store->deliverRaw(m_mailbox, "INBOX", raw("Primeira", "a"));
        try {
            m_store->deliverRaw(m_mailbox, "Inexistente", raw("Segunda", "b"));
        } catch (const std::exception &) {
        }
        EXPECT_THROW(tx.commit(), StoreError);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
    EXPECT_TRUE(m_events.empty());
    // The store stays usable; the rolled-back UID was never seen by anyone.
    EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Depois", "c")), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
}

TEST_F(StoreTest, NotificationsWaitForTheCommit)
{
    m_events.clear();
    Store::Transaction tx(*m_store);
    m_store->deliverRaw(m_mailbox, "INBOX", raw("A", "a"));
    m_store->deliverRaw(m_mailbox, "INBOX", raw("B", "b"));
    EXPECT_TRUE(m_events.empty());
    tx.commit();
    EXPECT_EQ(m_events.size(), 1u); // one notice per folder and transaction
}

// Multiparts nested past the walker's limit are kept whole as one attachment, so a hostile nest
// neither runs the walker deep nor loses the parts inside it.
TEST_F(StoreTest, DeeplyNestedPartsAreDeliveredAndKept)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const int limit = MessageParser::kMaxPartDepth;
    for (const auto &[levels, opaque] : std::vector<std::pair<int, bool>>{{10, false}, {limit, false}, {limit + 1, true}, {500, true}}) {
        SCOPED_TRACE("levels " + std::to_string(levels));
        const std::string source = test::nestedMultiparts(levels);
        const auto uid = m_store->deliverRaw(m_mailbox, "INBOX", source);
        const auto stored = mail.message(inbox, uid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->raw, source);

        const ParsedMessage parsed = MessageParser::parse(stored->raw);
        EXPECT_EQ(parsed.subject, "ninho");
        EXPECT_EQ(parsed.text, "topo");
        ASSERT_EQ(parsed.attachments.size(), 1u);
        const MailAttachment &a = parsed.attachments.front();
        EXPECT_EQ(a.contentType, opaque ? "multipart/mixed" : "text/plain");
        EXPECT_NE(a.data.find("fundo do poço"), std::string::npos);
        if (opaque) { // the nest keeps its own boundaries, so it can be opened again
            EXPECT_NE(a.data.find("--b" + std::to_string(levels - 1) + "--"), std::string::npos);
        }
        EXPECT_EQ(MessageParser::attachments(stored->raw).size(), 1u);
    }
}

} // namespace

namespace {

class StoreCountersTest : public StoreTest
{
protected:
    // Every counter row against a fresh count of the rows it stands for.
    void expectCountersExact()
    {
        EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT folder_id, tab, COUNT(*) AS t, "
                        "SUM(CASE WHEN seen = 0 THEN 1 ELSE 0 END) AS u FROM messages GROUP BY folder_id, tab) m "
                        "LEFT JOIN folder_counts c USING (folder_id, tab) "
                        "WHERE c.total IS DISTINCT FROM m.t OR c.unseen IS DISTINCT FROM m.u"),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM folder_counts c WHERE c.total <> (SELECT COUNT(*) FROM messages m "
                        "WHERE m.folder_id = c.folder_id AND m.tab = c.tab)"),
                  0);
    }
};

} // namespace

// A page reads its totals from counters; they must follow every kind of change exactly.
TEST_F(StoreCountersTest, CountersFollowInsertsFlagsMovesDeletesAndResorts)
{
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const auto trash = *mail.folderByRole(m_mailbox, "trash");
    for (int i = 0; i < 6; ++i)
        m_store->deliverRaw(m_mailbox, "INBOX", raw("M" + std::to_string(i), "corpo"), i % 2 == 0);
    expectCountersExact();
    auto page = mail.page(inbox, {}, 1, 50);
    EXPECT_EQ(page["total"], 6);
    EXPECT_EQ(page["categories"]["primary"]["unseen"], 3);

    EXPECT_EQ(mail.applyAction(inbox, "read", {2, 4}, false, {}, ""), 2);
    EXPECT_EQ(mail.applyAction(inbox, "unread", {1}, false, {}, ""), 1);
    expectCountersExact();
    EXPECT_EQ(mail.applyAction(inbox, "trash", {1, 2, 3}, false, {}, ""), 3);
    expectCountersExact();
    EXPECT_EQ(mail.applyAction(trash, "trash", {}, true, {}, ""), 3);
    expectCountersExact();
    EXPECT_EQ(mail.applyAction(inbox, "move", {4}, false, {}, "Archive"), 1);
    expectCountersExact();
    // A rule moves the sender's mail to another tab: the tab counters follow.
    TabStore(*m_store).setRule(m_mailbox, "maria@exemplo.com", "promotions");
    expectCountersExact();
    page = mail.page(inbox, {"promotions", ""}, 1, 50);
    EXPECT_EQ(page["total"], 2);
    EXPECT_EQ(page["categories"]["primary"]["total"], 0);
    EXPECT_EQ(mail.folders(m_mailbox)[0]["total"], 2);
}

// A COMMIT can fail (here a deferred foreign key; a full disk does the same): the transaction
// must be rolled back, or every later BEGIN fails with "cannot start a transaction within a
// transaction".
TEST_F(StoreTest, AFailedCommitRollsBackAndTheStoreGoesOn)
{
    OSTREL_SQLITE_ONLY();
    {
        Store::Transaction tx(*m_store);
        m_store->db().exec("PRAGMA defer_foreign_keys = ON");
        m_store->db().exec("INSERT INTO links (account_id, mailbox_id, space_id, password_gen, position) VALUES (999, 999, 999, 1, 1)");
        EXPECT_THROW(tx.commit(), StoreError);
    }
    EXPECT_NE(sqlite3_get_autocommit(static_cast<SqliteDatabase &>(m_store->db()).handle()), 0);
    EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Depois", "c")), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM links"), 0);
}

// On PostgreSQL a statement that fails ends its whole transaction, and COMMIT then rolls back
// without an error of its own: the commit must be reported as failed, and the store go on.
TEST_F(StoreTest, ACommitAfterAFailedStatementIsReportedAsFailed)
{
    if (m_store->dialect() != Database::Dialect::Postgres)
        GTEST_SKIP() << "SQLite keeps a transaction going after a failed statement";
    {
        Store::Transaction tx(*m_store);
        m_store->db().exec("INSERT INTO mailboxes (email, password_hash, created_at) VALUES ('antes@ostrel.test', 'h', 0)");
        EXPECT_THROW(m_store->db().exec("INSERT INTO links (account_id, mailbox_id, space_id, password_gen, position) "
                                        "VALUES (999, 999, 999, 1, 1)"),
                     StoreError);
        EXPECT_THROW(tx.commit(), StoreError);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM mailboxes WHERE email = 'antes@ostrel.test'"), 0);
    EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Depois", "c")), 1);
}

// What one process commits reaches another on the same database: every folder of a large
// transaction (its announcement runs over several notifications), once each; the process that
// wrote hears nothing back from the others' side.
TEST_F(StoreTest, AnotherProcessHearsEveryFolderACommitChanged)
{
    if (m_store->dialect() != Database::Dialect::Postgres)
        GTEST_SKIP() << "an SQLite file is served by one process";
    Store other(m_database->location(), 1);
    std::mutex mutex;
    std::condition_variable heard;
    std::multiset<std::string> folders;
    other.setElsewhereListener([&](std::int64_t mailbox, const std::string &folder) {
        std::lock_guard lock(mutex);
        folders.insert(std::to_string(mailbox) + ":" + folder);
        heard.notify_all();
    });
    std::vector<std::string> mine;
    m_store->setElsewhereListener([&](std::int64_t mailbox, const std::string &folder) {
        std::lock_guard lock(mutex);
        mine.push_back(std::to_string(mailbox) + ":" + folder);
    });
    const std::uint64_t before = other.generation();
    constexpr int kFolders = 400; // with 40-byte names: about 30 KB to announce
    {
        Store::Transaction tx(*m_store);
        m_store->db().exec("UPDATE mailboxes SET created_at = created_at + 1");
        for (int i = 0; i < kFolders; ++i)
            m_store->notifyChange(m_mailbox, "Pasta de projetos antigos número " + std::to_string(1000 + i));
        tx.commit();
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(heard.wait_for(lock, std::chrono::seconds(10), [&] { return folders.size() >= kFolders; }));
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kFolders));
    EXPECT_EQ(folders.count(std::to_string(m_mailbox) + ":Pasta de projetos antigos número 1399"), 1u);
    lock.unlock();
    EXPECT_GT(other.generation(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.lock();
    EXPECT_TRUE(mine.empty());
    lock.unlock();
    m_store->setElsewhereListener(nullptr);
    other.setElsewhereListener(nullptr);
}

// A database server that drops the engine's connections (a restart, a failover) costs no
// request: reads and new write transactions run on connections opened again.
TEST_F(StoreTest, ConnectionsTheServerDroppedAreOpenedAgain)
{
    if (m_store->dialect() != Database::Dialect::Postgres)
        GTEST_SKIP() << "an SQLite file has no connection to lose";
    MailStore mail(*m_store);
    EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Antes", "a")), 1);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    ASSERT_EQ(mail.page(inbox, {}, 1, 50)["total"], 1);
    for (int round = 0; round < 2; ++round) {
        m_database->dropConnections();
        EXPECT_EQ(mail.page(inbox, {}, 1, 50)["total"], round + 1) << round;
        EXPECT_EQ(m_store->deliverRaw(m_mailbox, "INBOX", raw("Depois " + std::to_string(round), "b")), round + 2);
    }
    EXPECT_EQ(mail.page(inbox, {}, 1, 50)["total"], 3);
}

// Reads use their own connections: a long write transaction on one thread does not hold up a
// page on another.
TEST_F(StoreTest, ReadsGoOnWhileAWriteTransactionIsOpen)
{
    m_store->deliverRaw(m_mailbox, "INBOX", raw("Antes", "a"));
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    Store::Transaction tx(*m_store);
    m_store->deliverRaw(m_mailbox, "INBOX", raw("Durante", "b"));
    auto reader = std::async(std::launch::async, [&] { return MailStore(*m_store).page(inbox, {}, 1, 50); });
    const bool done = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    tx.commit();
    ASSERT_TRUE(done);
    // It saw what was committed before it started, not the open transaction's insert.
    EXPECT_EQ(reader.get()["total"], 1);
}

// A search counts every hit, not just the page, and pages through them in the list's own order
// (newest first, the later UID first within the same second), whatever the filters. Each case is
// checked page by page against the messages the test knows match.
TEST_F(StoreTest, SearchPagesFollowTheListOrderAndCountEveryHit)
{
    // Message i: from the shop when i % 5 == 0 (a rule puts the shop in "promotions"), subject
    // "Fatura i" unless i % 3 == 0, seen when i % 4 == 0, moved to the archive when i % 13 == 0;
    // day i / 2 after 1 January 2025, so each day has two messages at the same second.
    constexpr int kMessages = 130;
    const auto dateOf = [](int i) {
        static constexpr int kDays[] = {31, 28, 31};
        static constexpr const char *kNames[] = {"Jan", "Feb", "Mar"};
        int day = i / 2, month = 0;
        while (day >= kDays[month])
            day -= kDays[month++];
        return std::to_string(day + 1) + " " + kNames[month] + " 2025 12:00:00 -0300";
    };
    const auto subjectOf = [](int i) { return (i % 3 == 0 ? "Aviso " : "Fatura ") + std::to_string(i); };
    {
        Store::Transaction tx(*m_store);
        for (int i = 0; i < kMessages; ++i) {
            const std::string from = i % 5 == 0 ? "Loja <ofertas@loja.com.br>" : "Maria Souza <maria@exemplo.com>";
            m_store->deliverRaw(m_mailbox, "INBOX",
                                "From: " + from + "\r\nTo: caixa@ostrel.test\r\nSubject: " + subjectOf(i)
                                    + "\r\nDate: " + dateOf(i) + "\r\n\r\ncorpo\r\n",
                                i % 4 == 0);
        }
        tx.commit();
    }
    TabStore(*m_store).setRule(m_mailbox, "ofertas@loja.com.br", "promotions");
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    std::vector<std::int64_t> moved;
    for (int i = 0; i < kMessages; i += 13)
        moved.push_back(i + 1); // UIDs follow delivery order from 1
    ASSERT_EQ(mail.applyAction(inbox, "archive", moved, false, {}, ""), static_cast<int>(moved.size()));

    const auto fatura = [](int i) { return i % 3 != 0; };
    struct Case
    {
        std::string query;
        std::string category;
        std::function<bool(int)> matches;
    };
    const std::vector<Case> cases = {
        {"fatura", "", fatura},
        {"fatura depois:21/01/2025", "", [&](int i) { return fatura(i) && i / 2 >= 20; }},
        {"FATURA antes:11/02/2025 depois:21/01/2025", "", [&](int i) { return fatura(i) && i / 2 >= 20 && i / 2 < 41; }},
        {"fatura não lidos", "", [&](int i) { return fatura(i) && i % 4 != 0; }},
        {"fatura de:maria", "", [&](int i) { return fatura(i) && i % 5 != 0; }},
        {"fatura", "promotions", [&](int i) { return fatura(i) && i % 5 == 0; }},
        {"aviso depois:01/02/2025", "primary", [&](int i) { return !fatura(i) && i % 5 != 0 && i / 2 >= 31; }},
        {"fatura depois:01/01/2026", "", [](int) { return false; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query + " / " + c.category);
        std::vector<std::string> expected;
        for (int i = kMessages - 1; i >= 0; --i) // later day first, then the later UID
            if (i % 13 != 0 && c.matches(i))
                expected.push_back(subjectOf(i));
        for (const int pageSize : {7, 200}) {
            std::vector<std::string> seen;
            const int pages = static_cast<int>(expected.size()) / pageSize + 2; // and one past the end
            for (int page = 1; page <= pages; ++page) {
                const auto answer = mail.page(inbox, {c.category, c.query}, page, pageSize);
                EXPECT_EQ(answer["total"], expected.size()) << "page " << page << " of " << pageSize;
                for (const auto &m : answer["messages"])
                    seen.push_back(m["subject"].get<std::string>());
            }
            EXPECT_EQ(seen, expected) << "pages of " << pageSize;
        }
    }
}

// Kept answers are valid for one generation of the store. Whatever wrote to the file (a
// transaction here, a bare statement on the writer, a rollback, another process), the
// generation seen after the next read must have moved on; reads alone must not move it.
TEST_F(StoreTest, TheGenerationMovesWithEveryWriteWhoeverMadeIt)
{
    const auto inbox = *MailStore(*m_store).folder(m_mailbox, "INBOX");
    const auto readSomething = [&] { (void)MailStore(*m_store).folders(m_mailbox); };
    const std::vector<std::pair<const char *, std::function<void()>>> writes = {
        {"delivery", [&] { m_store->deliverRaw(m_mailbox, "INBOX", raw("Nova", "n")); }},
        {"statement outside a transaction",
         [&] {
             std::lock_guard lock(m_store->mutex());
             m_store->db().exec("UPDATE messages SET flagged = 1 - flagged");
         }},
        {"rolled back", [&] {
             Store::Transaction tx(*m_store);
             m_store->db().exec("UPDATE messages SET seen = 1 - seen");
         }},
        {"another process", [&] {
             // A second store on the same database stands for a command run beside the service.
             Store other(m_database->location(), 0);
             Store::Transaction tx(other);
             other.db().exec("UPDATE messages SET seen = 1 - seen");
             tx.commit();
         }},
    };
    m_store->deliverRaw(m_mailbox, "INBOX", raw("Primeira", "p"));
    for (const auto &[name, write] : writes) {
        SCOPED_TRACE(name);
        readSomething();
        const auto before = m_store->generation();
        readSomething();
        (void)MailStore(*m_store).page(inbox, {}, 1, 50);
        EXPECT_EQ(m_store->generation(), before);
        write();
        readSomething();
        EXPECT_GT(m_store->generation(), before);
    }
}

TEST(PageCacheTest, KeepsOneGenerationWithinItsBytes)
{
    PageCache cache(64 * 1024);
    const PageCache::Key a{1, "INBOX", "", ""};
    const PageCache::Key b{2, "INBOX", "", ""};
    cache.store(a, 5, "pagina-a");
    ASSERT_NE(cache.find(a, 5), nullptr);
    EXPECT_EQ(*cache.find(a, 5), "pagina-a");
    EXPECT_EQ(cache.find(b, 5), nullptr);
    EXPECT_EQ(cache.find(a, 6), nullptr);
    // Keys made of the same characters in other places are other keys.
    EXPECT_EQ(cache.find({1, "INBOXp", "rimary", ""}, 5), nullptr);
    EXPECT_EQ(cache.find({1, "INBOX", "", "5"}, 5), nullptr);

    // Computed before a change already seen: not kept. A newer generation drops the older.
    cache.store(b, 4, "velha");
    EXPECT_EQ(cache.find(b, 4), nullptr);
    EXPECT_EQ(cache.find(b, 5), nullptr);
    cache.store(b, 6, "pagina-b");
    EXPECT_EQ(cache.find(a, 6), nullptr);
    EXPECT_EQ(*cache.find(b, 6), "pagina-b");

    // Many large pages (and long keys as a client may send them): the oldest go, the bytes stay
    // bounded, the newest is there.
    const std::string body(10 * 1024, 'x');
    for (int i = 0; i < 100; ++i)
        cache.store({3, "INBOX", "", std::string(1000, '0') + std::to_string(i)}, 6, body);
    EXPECT_LE(cache.bytes(), 64u * 1024);
    EXPECT_NE(cache.find({3, "INBOX", "", std::string(1000, '0') + "99"}, 6), nullptr);
    EXPECT_EQ(cache.find({3, "INBOX", "", std::string(1000, '0') + "0"}, 6), nullptr);
    // A body larger than the whole budget is not kept.
    cache.store(a, 6, std::string(65 * 1024, 'y'));
    EXPECT_EQ(cache.find(a, 6), nullptr);
}

// A database file made readable to others (a copy, a restore, an older release) is tightened
// to its owner when the store opens it, with its WAL and shared-memory files.
TEST_F(StoreTest, AnOpenedDatabaseIsReadableByItsOwnerOnly)
{
    OSTREL_SQLITE_ONLY();
    const std::string path = m_dir + "/t.db";
    m_store.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod((path + suffix).c_str(), 0644);
    m_store = std::make_unique<Store>(path);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        struct stat st{};
        if (::stat((path + suffix).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        }
    }
}

// Gmail shows one message in every folder of its labels; its bytes are stored once, whichever
// copy goes first, and each copy is a message of its own (flags, search, removal).
TEST_F(StoreTest, AMessageOfSeveralGmailLabelsIsStoredOnce)
{
    SecretBox secrets(m_dir + "/t.db.key");
    RemoteStore remote(*m_store, secrets);
    ProviderEndpoints servers{"gmail", ServerUrl::parse("imaps://imap.example.com:993", ServerUrl::Protocol::Imap),
                              ServerUrl::parse("smtps://smtp.example.com:465", ServerUrl::Protocol::Smtp), true};
    const std::int64_t mailbox = remote.saveAccount("ana@gmail.com", servers, "app-password");
    remote.saveFolders(mailbox, {{"INBOX", '/', {}}, {"[Gmail]/All Mail", '/', {"\\All"}}, {"Projetos", '/', {}}});
    std::map<std::string, FolderRef> folders;
    for (const auto &f : remote.folders(mailbox))
        folders[f.remoteName] = f;
    ASSERT_EQ(folders.size(), 3u);

    ImapMessage m;
    m.flags = {7, true, false, false};
    m.size = 200;
    m.gmailId = 1234567890123456789ull;
    m.content = raw("Orcamento", "o orcamento da reforma");
    // Not yet held whole anywhere: the first folder has to read it.
    EXPECT_FALSE(remote.fileGmailCopy(folders["INBOX"], m));
    remote.file(folders["INBOX"], m, false);
    ImapMessage other = m;
    other.content.clear(); // the copies bring no bytes
    other.flags = {31, false, true, false};
    EXPECT_TRUE(remote.fileGmailCopy(folders["[Gmail]/All Mail"], other));
    other.flags.uid = 4;
    EXPECT_TRUE(remote.fileGmailCopy(folders["Projetos"], other));
    EXPECT_FALSE(remote.fileGmailCopy(folders["Projetos"], [] {
        ImapMessage unknown;
        unknown.flags.uid = 5;
        unknown.gmailId = 42;
        return unknown;
    }()));

    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE gm_msgid IS NOT NULL"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT refs FROM sources"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE length(raw) > 0"), 0);
    MailStore mail(*m_store);
    for (const auto &[name, folder] : folders) {
        const auto page = mail.page(folder, ListFilter{.query = "reforma"}, 1, 50);
        ASSERT_EQ(page["total"], 1) << name;
        const auto stored = mail.message(folder, page["messages"][0]["uid"].get<std::int64_t>());
        ASSERT_TRUE(stored.has_value());
        EXPECT_NE(MessageParser::parse(stored->raw).text.find("o orcamento da reforma"), std::string::npos) << name;
    }
    const auto allMail = mail.page(folders["[Gmail]/All Mail"], {}, 1, 50);
    EXPECT_EQ(allMail["messages"][0]["seen"], false);
    EXPECT_EQ(allMail["messages"][0]["flagged"], true);
    // Removing a copy leaves the bytes to the others.
    const auto inInbox = mail.message(folders["INBOX"], mail.page(folders["INBOX"], {}, 1, 50)["messages"][0]["uid"].get<std::int64_t>());
    ASSERT_TRUE(inInbox.has_value());
    remote.removeRows(folders["INBOX"], {inInbox->id});
    EXPECT_EQ(count("SELECT refs FROM sources"), 2);
    // The last copy takes them with it.
    for (const char *name : {"[Gmail]/All Mail", "Projetos"}) {
        const auto copy = mail.message(folders[name], mail.page(folders[name], {}, 1, 50)["messages"][0]["uid"].get<std::int64_t>());
        ASSERT_TRUE(copy.has_value()) << name;
        remote.removeRows(folders[name], {copy->id});
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
}

// Headers are stored as they came, of any length: a list's hundreds of recipients, a sender's
// address or a Message-ID of kilobytes (none of which a database index entry could hold whole)
// must not keep a message out.
TEST_F(StoreTest, AMessageIsFiledWhateverTheLengthOfItsHeaders)
{
    // Little that compresses, as real addresses do not repeat.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    const auto noise = [&state](std::size_t n) {
        std::string out;
        while (out.size() < n) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            out += "0123456789abcdefghijklmnopqrstuvwxyz"[(state >> 33) % 36];
        }
        return out;
    };
    std::string to;
    for (int i = 0; i < 300; ++i)
        to += (i ? ", " : "") + ("Pessoa " + noise(8) + " <" + noise(12) + "@exemplo" + std::to_string(i) + ".com.br>");
    const std::string sender = noise(3000) + "@exemplo.com";
    const std::string messageId = noise(4000) + "@exemplo.com";
    const std::string source = "From: Remetente <" + sender + ">\r\nTo: " + to + "\r\nSubject: Lista longa\r\nMessage-ID: <"
                               + messageId + ">\r\nDate: Tue, 14 Jan 2025 10:00:00 -0300\r\n\r\ncorpo\r\n";

    const auto uid = m_store->deliverRaw(m_mailbox, "INBOX", source);
    MailStore mail(*m_store);
    const auto inbox = *mail.folder(m_mailbox, "INBOX");
    const auto page = mail.page(inbox, {}, 1, 50);
    ASSERT_EQ(page["total"], 1);
    EXPECT_EQ(page["messages"][0]["from"][0]["email"], sender);
    const auto stored = mail.message(inbox, uid);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->raw, source);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE message_id = '" + messageId + "' AND length(to_addrs) > 9000"), 1);
}

// What the area classes rely on from a connection, whichever store is behind it.
TEST_F(StoreTest, StatementsBehaveAlikeOnBothStores)
{
    m_store->deliverRaw(m_mailbox, "INBOX", raw("Um", "1"));
    m_store->deliverRaw(m_mailbox, "INBOX", raw("Dois", "2"));
    std::lock_guard lock(m_store->mutex());
    Database &db = m_store->db();

    // A parameter the SQL leaves out (a list query binds ?1 whether or not it uses it).
    Statement &skip = db.prepare("SELECT CAST(?2 AS BIGINT) * 2");
    skip.bind(1, "not used");
    skip.bind(2, 21);
    ASSERT_TRUE(skip.step());
    EXPECT_EQ(skip.integer(0), 42);
    skip.reset();

    // changes() is the last INSERT, UPDATE or DELETE's count, whatever was read after it.
    Statement &flag = db.prepare("UPDATE messages SET flagged = 1 WHERE flagged = 0");
    flag.run();
    EXPECT_EQ(db.changes(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
    EXPECT_EQ(db.changes(), 2);

    if (m_database->postgres()) {
        // Statements made for one request leave nothing behind on the server.
        Statement &prepared = db.prepare("SELECT COUNT(*) FROM pg_prepared_statements");
        ASSERT_TRUE(prepared.step());
        const std::int64_t before = prepared.integer(0);
        prepared.reset();
        for (int i = 0; i < 20; ++i) {
            auto once = db.prepareOnce("SELECT " + std::to_string(i) + " FROM messages WHERE uid = ?");
            once->bind(1, 1);
            EXPECT_TRUE(once->step());
        }
        ASSERT_TRUE(prepared.step());
        EXPECT_EQ(prepared.integer(0), before);
        prepared.reset();
    }
}

// Engines started together on a fresh PostgreSQL database: one migrates at a time, the others
// wait and find the schema made.
TEST(StoreMigrationTest, StoresOpeningAFreshDatabaseTogetherMigrateItOnce)
{
    if (!test::ScratchDatabase::usingPostgres())
        GTEST_SKIP() << "an SQLite file is opened by one process at a time";
    char tmpl[] = "/tmp/ostrel-store-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        test::ScratchDatabase database(dir);
        constexpr int kStores = 6;
        std::promise<void> go;
        const std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<std::string>> opened;
        for (int i = 0; i < kStores; ++i)
            opened.push_back(std::async(std::launch::async, [&database, start] {
                start.wait();
                try {
                    Store store(database.location(), 0);
                    return std::string();
                } catch (const std::exception &e) {
                    return std::string(e.what());
                }
            }));
        go.set_value();
        for (auto &result : opened)
            EXPECT_EQ(result.get(), "");

        Store store(database.location(), 0);
        std::lock_guard lock(store.mutex());
        Statement &versions = store.db().prepare("SELECT COUNT(*) FROM schema_version");
        ASSERT_TRUE(versions.step());
        EXPECT_EQ(versions.integer(0), 1);
        versions.reset();
        EXPECT_GT(AccountStore(store).createAccount("ana@ostrel.test", "senha-da-ana"), 0);
    }
    std::filesystem::remove_all(dir);
}
