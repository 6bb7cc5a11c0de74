#include "engine/search/search_query.h"
#include "engine/search/search_words.h"
#include "engine/store/sqlite_database.h"
#include "engine/store/schema.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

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

    void add(int id, int folder, long long date, const char *fromAddr, const char *fromName, const char *to,
             const char *subject, const char *body, bool seen, bool attachments)
    {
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
}
