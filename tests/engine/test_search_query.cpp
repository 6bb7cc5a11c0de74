#include "engine/search/search_pg.h"
#include "engine/search/search_query.h"
#include "engine/search/search_words.h"
#include "engine/store/account_store.h"
#include "engine/store/mail_store.h"
#include "engine/store/sqlite_database.h"
#include "engine/store/schema.h"
#include "engine/store/store.h"

#include "support/scratch_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <set>

using namespace ostrel::engine;

namespace {

// The engine's own schema in memory, with a handful of messages in one folder.
class SearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Schema::migrate(m_db);
        m_db.exec("INSERT INTO mailboxes (id, email, password_hash, created_at) VALUES (1, 'maria@example.com', 'x', 0)");
        m_db.exec("INSERT INTO folders (id, mailbox_id, name, role) VALUES (1, 1, 'INBOX', 'inbox'), (2, 1, 'Sent', 'sent')");
        // 2025-03-10 12:00 UTC, 2025-03-11 02:30 UTC (still 10/03 in Brasília), 2025-02-01, 2025-04-01
        add(1, 1, 1741608000, "maria@example.com", "Maria Conceição", "joao@example.com João Silva",
            "Reunião de março", "Vamos falar do orçamento", false, true);
        add(2, 1, 1741660200, "joao@example.com", "João Silva", "maria@example.com Maria Conceição",
            "Re: Reunião de março", "Combinado, até amanhã", true, false);
        add(3, 1, 1738411200, "news@loja.com.br", "Loja", "maria@example.com", "Promoção de ORÇAMENTO",
            "Desconto para você", false, false);
        add(4, 1, 1743508800, "ana@example.org", "Ana", "maria@example.com", "Fotos",
            "Seguem as fotos da viagem", true, true);
        add(5, 2, 1743508800, "maria@example.com", "Maria", "ana@example.org", "Reunião", "na outra pasta", false, true);
    }

    struct Message
    {
        int id, folder;
        long long date;
        std::string fromAddr, fromName, to, subject, body;
        bool seen, attachments;
    };

    void add(int id, int folder, long long date, const char *fromAddr, const char *fromName, const char *to,
             const char *subject, const char *body, bool seen, bool attachments)
    {
        m_messages.push_back({id, folder, date, fromAddr, fromName, to, subject, body, seen, attachments});
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db.handle(),
                                     "INSERT INTO messages (id, folder_id, uid, date, from_addr, from_name, to_addrs, subject,"
                                     " body_text, seen, has_attachments, raw) VALUES (?,?,?,?,?,?,?,?,?,?,?, '')",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_int(st, 2, folder);
        sqlite3_bind_int(st, 3, id);
        sqlite3_bind_int64(st, 4, date);
        sqlite3_bind_text(st, 5, fromAddr, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, fromName, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, to, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 8, subject, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 9, body, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 10, seen);
        sqlite3_bind_int(st, 11, attachments);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(m_db.handle());
        sqlite3_finalize(st);
    }

    // Runs a search on the inbox the way the message list does: with words, the index first
    // (scoped to the folder, dates as its rowid range), then what is left for the rows; without
    // words, the conditions on the rows alone.
    std::set<int> search(const std::string &q)
    {
        const SearchSql sql = buildSearchSql(q);
        std::string text = "SELECT m.uid FROM messages m WHERE m.folder_id = 1";
        std::vector<std::string> params;
        if (!sql.ftsMatch.empty()) {
            text += " AND m.id IN (SELECT rowid & " + std::to_string((1LL << kSearchKeyIdBits) - 1)
                + " FROM messages_fts WHERE messages_fts MATCH ?";
            params.push_back(searchScopeFolder(1) + " AND (" + sql.ftsMatch + ")");
            if (sql.keyFrom) {
                text += " AND rowid >= CAST(? AS INTEGER)";
                params.push_back(std::to_string(*sql.keyFrom));
            }
            if (sql.keyUntil) {
                text += " AND rowid < CAST(? AS INTEGER)";
                params.push_back(std::to_string(*sql.keyUntil));
            }
            text += ")";
            if (!sql.rowWhere.empty())
                text += " AND " + sql.rowWhere;
            params.insert(params.end(), sql.rowParams.begin(), sql.rowParams.end());
        } else if (!sql.where.empty()) {
            text += " AND " + sql.where;
            params = sql.params;
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db.handle(), text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "SQL error for " << q << ": " << sqlite3_errmsg(m_db.handle()) << "\n" << text;
            return {};
        }
        int index = 1;
        for (const std::string &param : params)
            sqlite3_bind_text(st, index++, param.c_str(), -1, SQLITE_TRANSIENT);
        std::set<int> uids;
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            uids.insert(sqlite3_column_int(st, 0));
        EXPECT_EQ(rc, SQLITE_DONE) << "for " << q << ": " << sqlite3_errmsg(m_db.handle()) << " / " << sql.ftsMatch;
        sqlite3_finalize(st);
        return uids;
    }

    SqliteDatabase m_db{":memory:"};
    std::vector<Message> m_messages;
};

using Uids = std::set<int>;

} // namespace

TEST_F(SearchTest, FreeWordsIgnoreCaseAndAccentsAndMatchWordStarts)
{
    EXPECT_EQ(search("REUNIAO"), (Uids{1, 2}));
    EXPECT_EQ(search("reunião"), (Uids{1, 2}));
    EXPECT_EQ(search("orcamento"), (Uids{1, 3})); // body of 1, subject of 3
    EXPECT_EQ(search("reuni"), (Uids{1, 2}));
    EXPECT_EQ(search("joao"), (Uids{1, 2})); // addresses count too
    EXPECT_EQ(search("reunião combinado"), (Uids{2})); // all words must match
    EXPECT_EQ(search("\"de março\""), (Uids{1, 2}));
    EXPECT_EQ(search("\"março de\""), (Uids{}));
    EXPECT_EQ(search("inexistente"), (Uids{}));
}

TEST_F(SearchTest, FilterWordsOneByOne)
{
    EXPECT_EQ(search("de:maria"), (Uids{1})); // not 2, where Maria is only a recipient
    EXPECT_EQ(search("De:CONCEICAO"), (Uids{1}));
    EXPECT_EQ(search("de:joão"), (Uids{2}));
    EXPECT_EQ(search("de:\"joao silva\""), (Uids{2}));
    EXPECT_EQ(search("de: loja"), (Uids{3}));
    EXPECT_EQ(search("para:maria"), (Uids{2, 3, 4}));
    EXPECT_EQ(search("para:joao@example.com"), (Uids{1}));
    EXPECT_EQ(search("assunto:orçamento"), (Uids{3})); // not 1, where it is only in the body
    EXPECT_EQ(search("ASSUNTO:reuniao"), (Uids{1, 2}));
    EXPECT_EQ(search("não lidos"), (Uids{1, 3}));
    EXPECT_EQ(search("NAO LIDOS"), (Uids{1, 3}));
    EXPECT_EQ(search("com anexo"), (Uids{1, 4}));
}

TEST_F(SearchTest, DatesAreWholeDaysInBrasiliaTime)
{
    EXPECT_EQ(search("depois:10/03/2025"), (Uids{1, 2, 4})); // the day itself is included
    EXPECT_EQ(search("antes:10/03/2025"), (Uids{3})); // the day itself is not
    // Message 2 was sent at 02:30 UTC on the 11th, which is still the 10th in Brasília.
    EXPECT_EQ(search("antes:11/03/2025"), (Uids{1, 2, 3}));
    EXPECT_EQ(search("depois:11/03/2025"), (Uids{4}));
    EXPECT_EQ(search("depois:01/03/2025 antes:01/04/2025"), (Uids{1, 2}));
    EXPECT_EQ(search("depois:1/4/2025"), (Uids{4}));
    EXPECT_EQ(search("depois:29/02/2024"), (Uids{1, 2, 3, 4})); // a leap day
}

// With a word the index answers the dates through its rowids; without one the rows do. Both
// must draw the day's edges in the same place, also for dates the index's key cannot hold
// (before 1834 and after 2106 they share the key's first or last value).
TEST_F(SearchTest, DatesGiveTheSameHitsThroughTheIndexAndThroughTheRows)
{
    // The first second of 01/01/2200 in Brasília and the last of the day before.
    add(6, 1, 7258129200, "futuro@example.com", "Futuro", "maria@example.com", "Carta", "de 2200", false, false);
    add(7, 1, 7258129199, "futuro@example.com", "Futuro", "maria@example.com", "Carta", "de 2199", false, false);
    add(8, 1, -5000000000, "passado@example.com", "Passado", "maria@example.com", "Carta", "de 1811", false, false);
    // 2025-03-10 03:00 UTC is the first second of 10/03 in Brasília; 02:59:59 the last of the 9th.
    add(9, 1, 1741575600, "ana@example.org", "Ana", "maria@example.com", "Borda", "primeiro segundo", false, false);
    add(10, 1, 1741575599, "ana@example.org", "Ana", "maria@example.com", "Borda", "último segundo", false, false);
    const std::pair<const char *, Uids> cases[] = {
        {"depois:10/03/2025", Uids{1, 2, 4, 6, 7, 9}},
        {"antes:10/03/2025", Uids{3, 8, 10}},
        {"depois:10/03/2025 antes:11/03/2025", Uids{1, 2, 9}},
        {"depois:01/01/2200", Uids{6}},
        {"depois:02/01/2200", Uids{}},
        {"antes:01/01/2200", Uids{1, 2, 3, 4, 7, 8, 9, 10}},
        {"antes:01/01/2201 depois:31/12/2199", Uids{6, 7}},
        {"antes:01/01/1900", Uids{8}},
        {"depois:01/01/1900 antes:01/01/2100", Uids{1, 2, 3, 4, 9, 10}},
    };
    for (const auto &[dates, expected] : cases) {
        SCOPED_TRACE(dates);
        EXPECT_EQ(search(dates), expected);
        EXPECT_EQ(search(std::string("example ") + dates), expected); // every message's addresses
    }
}

TEST_F(SearchTest, FiltersCombineWithWordsAndEachOther)
{
    EXPECT_EQ(search("reuniao de:joao"), (Uids{2}));
    EXPECT_EQ(search("orcamento não lidos com anexo"), (Uids{1}));
    EXPECT_EQ(search("para:maria com anexo fotos"), (Uids{4}));
    EXPECT_EQ(search("assunto:reuniao não lidos depois:01/03/2025"), (Uids{1}));
    EXPECT_EQ(search("de:maria antes:01/01/2020"), (Uids{}));
    EXPECT_TRUE(buildSearchSql("não lidos com anexo").ftsMatch.empty());
    EXPECT_TRUE(buildSearchSql("fotos").where.empty());
    EXPECT_TRUE(buildSearchSql("   ").ftsMatch.empty());
}

TEST_F(SearchTest, MalformedDatesAndFiltersAreClearErrors)
{
    for (const char *q : {"depois:31/02/2025", "antes:2025-03-10", "antes:10/3/25", "depois:hoje", "antes:00/01/2025",
                          "depois:10/13/2025", "antes:10/03/2025/1"}) {
        SCOPED_TRACE(q);
        try {
            (void)buildSearchSql(q);
            ADD_FAILURE() << "no error";
        } catch (const SearchError &e) {
            EXPECT_NE(std::string(e.what()).find("dd/mm/aaaa"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW((void)buildSearchSql("de:"), SearchError);
    EXPECT_THROW((void)buildSearchSql("reuniao para:"), SearchError);
    EXPECT_THROW((void)buildSearchSql("assunto:!!!"), SearchError);
    EXPECT_THROW((void)buildSearchSql(std::string(2000, 'a')), SearchError);
    // A colon in an ordinary word is just a word.
    EXPECT_NO_THROW((void)buildSearchSql("10:30 http://exemplo.com"));
}

TEST_F(SearchTest, UserTextNeverBecomesSqlOrIndexSyntax)
{
    for (const char *q : {"\" OR 1=1 --", "subject:*", "x' ; DROP TABLE messages; --", "NEAR(reuniao orcamento)",
                          "reuniao OR fotos", "de:\"x' OR '1'='1\"", "{subject}: fotos", "-fotos", "^fotos", "fotos*",
                          "de:robert');DROP TABLE messages;--"}) {
        SCOPED_TRACE(q);
        const SearchSql sql = buildSearchSql(q);
        for (const char *word : {"DROP", "robert", "OR", "1=1"})
            EXPECT_EQ(sql.where.find(word), std::string::npos) << sql.where;
        (void)search(q); // must run without an SQL error
    }
    EXPECT_EQ(search("reuniao OR fotos"), (Uids{})); // OR is a word here, not an operator
    EXPECT_EQ(search("fotos*"), (Uids{4}));
    EXPECT_EQ(search("{subject}: fotos"), (Uids{})); // braces are words, not a column filter
    EXPECT_EQ(search("de:robert');DROP TABLE messages;--"), (Uids{}));
    EXPECT_EQ(search("fotos"), (Uids{4})); // the table is still there
}

// The index's scope words (folder "f1", tab "x7072…") and its sender column are not the user's
// to match: words that look like them, or that run from a sender's address into the name,
// find only what the subject, addresses and body hold.
TEST_F(SearchTest, ScopeWordsAndTheSenderColumnAreNotMatchedByFreeWords)
{
    for (const char *q : {"f1", "F1", "x70", "\"f1\"", "\"x7072696d617279\""}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(search(q), (Uids{}));
    }
    // Message 1's sender column reads "maria@example.com Maria Conceição", its addresses column
    // "Maria Conceição maria@example.com joao@…": only message 2's recipients hold "com maria".
    EXPECT_EQ(search("\"com maria\""), (Uids{2}));
    EXPECT_EQ(search("\"example com\""), (Uids{1, 2, 3, 4}));
}

TEST(SearchWords, FoldAndMatchLikeTheIndex)
{
    EXPECT_EQ(SearchWords::fold("AÇÃO Ótima Ñandú"), "acao otima nandu");
    EXPECT_EQ(SearchWords::split("Maria.Silva@Exemplo.com.br — olá!"),
              (std::vector<std::string>{"maria", "silva", "exemplo", "com", "br", "ola"}));
    EXPECT_TRUE(SearchWords::matches("Maria Silva maria@x.com", "maria sil"));
    EXPECT_FALSE(SearchWords::matches("Maria Silva", "silva maria"));
    EXPECT_FALSE(SearchWords::matches("Maria Silva", "aria"));
    EXPECT_FALSE(SearchWords::matches("Maria Silva", "  "));
    EXPECT_FALSE(SearchWords::matches(std::string("\xff\xfe\xc3", 3), "a")); // broken UTF-8 is fine

    // A phrase whose start repeats, found only by restarting inside a partial match; a phrase of
    // more words than the matcher keeps on the stack; a phrase at the very end of the text.
    std::string longText, longPhrase;
    for (int i = 0; i < 40; ++i) {
        longText += "w" + std::to_string(i) + " ";
        longPhrase += "w" + std::to_string(i) + " ";
    }
    const struct
    {
        std::string text, phrase;
        bool found;
    } cases[] = {
        {"ana ana maria silva", "ana maria sil", true},
        {"ana maria ana maria silva", "ana maria silva", true},
        {"ana maria x silva", "ana maria silva", false},
        {"maria ana", "ana maria", false},
        {"x ana-maria", "ana ma", true},
        {longText + "fim", longPhrase + "fi", true},
        {longText, "w1 w2 w4", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " / " + c.phrase);
        EXPECT_EQ(SearchWords::matches(c.text, c.phrase), c.found);
        EXPECT_EQ(SearchPhrase(c.phrase).foundIn(c.text), c.found);
    }
}

namespace {

// The same messages on PostgreSQL (the engine's schema, search_doc written as MailStore writes
// it), searched through the PostgreSQL rendering; with the date edges of the test above.
class PgSearchTest : public SearchTest
{
protected:
    void SetUp() override
    {
        if (!test::ScratchDatabase::usingPostgres())
            GTEST_SKIP() << "runs in the PostgreSQL pass of the suite";
        SearchTest::SetUp();
        add(6, 1, 7258129200, "futuro@example.com", "Futuro", "maria@example.com", "Carta", "de 2200", false, false);
        add(7, 1, 7258129199, "futuro@example.com", "Futuro", "maria@example.com", "Carta", "de 2199", false, false);
        add(8, 1, -5000000000, "passado@example.com", "Passado", "maria@example.com", "Carta", "de 1811", false, false);
        add(9, 1, 1741575600, "ana@example.org", "Ana", "maria@example.com", "Borda", "primeiro segundo", false, false);
        add(10, 1, 1741575599, "ana@example.org", "Ana", "maria@example.com", "Borda", "último segundo", false, false);
        m_scratch = std::make_unique<test::ScratchDatabase>("/tmp");
        m_pg = Database::open(m_scratch->location());
        Schema::migrate(*m_pg);
        m_pg->exec("INSERT INTO mailboxes (id, email, password_hash, created_at) VALUES (1, 'maria@example.com', 'x', 0)");
        m_pg->exec("INSERT INTO folders (id, mailbox_id, name, role) VALUES (1, 1, 'INBOX', 'inbox'), (2, 1, 'Sent', 'sent')");
        for (const Message &m : m_messages)
            addToPostgres(m);
    }

    void addToPostgres(const Message &m)
    {
        Statement &st = m_pg->prepare(
            "INSERT INTO messages (id, folder_id, uid, date, from_addr, from_name, to_addrs, subject, body_text, seen, "
            "has_attachments, raw, search_doc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ''::bytea, CAST(? AS tsvector))");
        st.bindAll(m.id, m.folder, m.id, static_cast<std::int64_t>(m.date), m.fromAddr, m.fromName, m.to, m.subject, m.body,
                   m.seen, m.attachments, searchDocument({m.subject, m.fromAddr, m.fromName, m.to, m.body}));
        st.run();
    }

    std::set<int> pgSearch(const std::string &q)
    {
        const PgSearchSql sql = buildPgSearchSql(parseSearch(q));
        auto st = m_pg->prepareOnce("SELECT m.uid FROM messages m WHERE m.folder_id = 1"
                                    + (sql.where.empty() ? std::string() : " AND " + sql.where));
        int index = 1;
        for (const std::string &param : sql.params)
            st->bind(index++, param);
        std::set<int> uids;
        try {
            while (st->step())
                uids.insert(static_cast<int>(st->integer(0)));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "for " << q << ": " << e.what() << "\n" << pgSearchQuery(parseSearch(q));
        }
        return uids;
    }

    std::unique_ptr<test::ScratchDatabase> m_scratch;
    std::unique_ptr<Database> m_pg;
};

} // namespace

// Every kind of word and filter, their mixes, the parts of a message a phrase may not run
// across, and text that looks like SQL or tsquery syntax: the same hits from both renderings.
TEST_F(PgSearchTest, BothRenderingsFindTheSameMessages)
{
    const std::pair<const char *, Uids> cases[] = {
        {"REUNIAO", {1, 2}},
        {"reunião", {1, 2}},
        {"reuni", {1, 2}},
        {"orcamento", {1, 3}},
        {"joao", {1, 2}},
        {"Conceic", {1, 2}},
        {"reunião combinado", {2}},
        {"\"de março\"", {1, 2}},
        {"\"março de\"", {}},
        {"\"reuniao\"", {1, 2}},
        {"\"reuni\"", {}},
        {"maria.concei", {1, 2}},
        {"inexistente", {}},
        {"de:maria", {1}},
        {"De:CONCEICAO", {1}},
        {"de:\"joao silva\"", {2}},
        {"de: loja", {3}},
        {"de:\"com maria\"", {1}},  // the sender's part runs from the address into the name
        {"de:\"br loja\"", {3}},
        {"de:\"conceicao maria\"", {}}, // name then address: the addresses' order, not the sender's
        {"de:orcamento", {}},
        {"para:fotos", {}},
        {"para:maria", {2, 3, 4, 6, 7, 8, 9, 10}},
        {"para:joao@example.com", {1}},
        {"para:\"br maria\"", {}},  // runs from the sender's address into the recipients
        {"para:\"maria conceicao\"", {2}},
        {"assunto:orçamento", {3}},
        {"ASSUNTO:reuniao", {1, 2}},
        {"assunto:\"re reuniao\"", {2}},
        {"não lidos", {1, 3, 6, 7, 8, 9, 10}},
        {"com anexo", {1, 4}},
        {"\"com maria\"", {2, 6, 7, 8}}, // a sender's address into the recipients, not message 1's sender part
        {"\"br maria\"", {3}},      // the addresses are one run, as in FTS5's column
        {"\"br loja\"", {}},        // the sender's part alone: not the user's to match
        {"\"marco maria\"", {}},    // from the subject into the addresses
        {"\"silva vamos\"", {}},    // from the addresses into the body
        {"f1", {}},
        {"\"x7072696d617279\"", {}},
        {"depois:10/03/2025", {1, 2, 4, 6, 7, 9}},
        {"antes:10/03/2025", {3, 8, 10}},
        {"depois:10/03/2025 antes:11/03/2025", {1, 2, 9}},
        {"antes:01/01/2201 depois:31/12/2199", {6, 7}},
        {"antes:01/01/1900", {8}},
        {"carta depois:01/01/2200", {6}},
        {"reuniao de:joao", {2}},
        {"orcamento não lidos com anexo", {1}},
        {"para:maria com anexo fotos", {4}},
        {"assunto:reuniao não lidos depois:01/03/2025", {1}},
        {"de:maria antes:01/01/2020", {}},
        {"fotos*", {4}},
        {"reuniao OR fotos", {}},
        {"{subject}: fotos", {}},
        {"\" OR 1=1 --", {}},
        {"x' ; DROP TABLE messages; --", {}},
        {"de:\"x' OR '1'='1\"", {}},
        {"de:robert');DROP TABLE messages;--", {}},
        {"fotos & !reuniao | orcamento", {}},
        {"'fotos':*A", {}},
        {"fotos\\ <->", {4}},
        {"!!!", {1, 2, 3, 4, 6, 7, 8, 9, 10}}, // punctuation alone: no condition
    };
    for (const auto &[q, expected] : cases) {
        SCOPED_TRACE(q);
        EXPECT_EQ(search(q), expected) << "SQLite";
        EXPECT_EQ(pgSearch(q), expected) << "PostgreSQL: " << pgSearchQuery(parseSearch(q));
    }
    EXPECT_EQ(pgSearch("fotos"), (Uids{4})); // the table is still there
}

// PostgreSQL's limits (places up to 16383, 256 of them per word, a word under 2 KB, the document
// under 1 MB) hold without refusing a message, and what lies past them is still found alone.
TEST_F(PgSearchTest, LongMessagesAreFiledAndStillFound)
{
    std::string longBody = "primeira frase do corpo";
    for (int i = 0; i < 20000; ++i)
        longBody += " palavra" + std::to_string(i % 50);
    longBody += " derradeira frase";
    const std::string longWord(3000, 'k'); // over PostgreSQL's 2 KB
    const std::string overCut(300, 'q');   // over the 255 bytes the document keeps
    std::string manyWords; // 1.4 MB of distinct words
    for (int i = 0; i < 140000; ++i)
        manyWords += "w" + std::to_string(1000000 + i) + " ";
    add(11, 1, 1741608000, "a@example.com", "A", "b@example.com", "Longo", longBody.c_str(), true, false);
    add(12, 1, 1741608000, "a@example.com", "A", "b@example.com", "Palavra longa",
        (longWord + " " + overCut + " fim").c_str(), true, false);
    add(13, 1, 1741608000, "a@example.com", "A", "b@example.com", "Muitas", manyWords.c_str(), true, false);
    for (std::size_t i = m_messages.size() - 3; i < m_messages.size(); ++i)
        EXPECT_NO_THROW(addToPostgres(m_messages[i])) << m_messages[i].subject;

    const std::pair<std::string, Uids> cases[] = {
        {"\"primeira frase\"", {11}},
        {"palavra49", {11}},
        {"derradeira", {11}}, // past the last place
        {"\"palavra10 palavra11\"", {11}},
        {"kkkk", {12}},
        {std::string(900, 'k'), {12}},
        {"\"" + overCut + " fim\"", {12}},
        {"w1000000", {13}},
        {"\"w1000001 w1000002\"", {13}},
    };
    for (const auto &[q, expected] : cases) {
        SCOPED_TRACE(q.substr(0, 40));
        EXPECT_EQ(search(q), expected) << "SQLite";
        EXPECT_EQ(pgSearch(q), expected) << "PostgreSQL";
    }
}

// Text that reaches a message after it was filed (the body of a message filed by its header,
// a large message's text), a copy in another folder and a full rebuild keep the index in step,
// on whichever store this run uses.
TEST(SearchUpkeep, TextWrittenAfterFilingIsFound)
{
    char dir[] = "/tmp/ostrel-search-upkeep-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        test::ScratchDatabase database(dir);
        Store store(database.location());
        AccountStore(store).createMailbox("caixa@ostrel.test", "senha-segura");
        const std::int64_t mailbox = *store.mailboxId("caixa@ostrel.test");
        MailStore mail(store);
        const FolderRef inbox = *mail.folder(mailbox, "INBOX");
        const FolderRef archive = mail.createFolder(mailbox, "Todos", "all");
        const auto found = [&](const FolderRef &f, const std::string &q) {
            std::set<std::string> out;
            const nlohmann::json page = mail.page(f, {"", q}, 1, 50);
            for (const auto &m : page["messages"])
                out.insert(m["subject"].get<std::string>());
            return out;
        };
        using Subjects = std::set<std::string>;
        const auto message = [](const std::string &subject, const std::string &body) {
            return "From: Ana Souza <ana@exemplo.com>\r\nTo: Caixa <caixa@ostrel.test>\r\nSubject: " + subject
                + "\r\nDate: Tue, 14 Jan 2025 10:00:00 -0300\r\n\r\n" + body + "\r\n";
        };
        const auto headerOf = [](const std::string &raw) { return raw.substr(0, raw.find("\r\n\r\n") + 4); };

        const std::string whole = message("Relatório", "Segue o orçamento revisado");
        RemoteCopy pending;
        pending.remoteUid = 1;
        pending.bodyPending = true;
        const std::int64_t first = mail.insert(inbox, headerOf(whole), false, false, 0, &pending);
        const std::string large = message("Planilha", "Valores trimestrais anexos");
        pending.remoteUid = 2;
        const std::int64_t second = mail.insert(inbox, headerOf(large), false, false, 0, &pending);
        EXPECT_EQ(found(inbox, "relatorio"), Subjects{"Relatório"});
        EXPECT_EQ(found(inbox, "orcamento"), Subjects{});
        EXPECT_EQ(found(inbox, "de:\"ana souza\" trimestrais"), Subjects{});

        mail.completeBody(mail.message(inbox, first)->id, whole);
        mail.completeText(mail.message(inbox, second)->id, large, true);
        EXPECT_EQ(found(inbox, "orcamento"), Subjects{"Relatório"});
        EXPECT_EQ(found(inbox, "de:\"ana souza\" trimestrais"), Subjects{"Planilha"});
        EXPECT_EQ(found(inbox, "assunto:relatorio revisado para:caixa"), Subjects{"Relatório"});

        // Over the 64 KB under which the rebuild reads bodies by the slice.
        store.deliverRaw(mailbox, "INBOX", message("Longa", std::string(70000, 'z') + " derradeira"));

        RemoteCopy label;
        label.remoteUid = 7;
        mail.insertCopy(archive, mail.message(inbox, first)->id, false, false, label);
        EXPECT_EQ(found(archive, "\"orcamento revisado\""), Subjects{"Relatório"});
        EXPECT_EQ(found(archive, "trimestrais"), Subjects{});
        EXPECT_EQ(found(inbox, "\"orcamento revisado\""), Subjects{"Relatório"});

        if (store.dialect() == Database::Dialect::Postgres) {
            // Rows copied in from another store come without their words: a rebuild gives them back.
            {
                Store::Transaction tx(store);
                store.db().exec("UPDATE messages SET search_doc = ''");
                tx.commit();
            }
            EXPECT_EQ(found(inbox, "orcamento"), Subjects{});
            mail.reindexAll();
        }
        EXPECT_EQ(found(inbox, "orcamento"), Subjects{"Relatório"});
        EXPECT_EQ(found(archive, "de:ana relatorio"), Subjects{"Relatório"});
        EXPECT_EQ(found(inbox, "trimestrais com anexo"), Subjects{"Planilha"});
        EXPECT_EQ(found(inbox, "derradeira"), Subjects{"Longa"});
    }
    std::filesystem::remove_all(dir);
}
