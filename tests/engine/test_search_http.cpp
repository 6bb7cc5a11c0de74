// Search over HTTP on mail filed by `ostrel-engine import`: filter words, a whole-list action
// on a search, a clear 400 for a bad date, pages in the list's order, and the index following
// moves and tab changes.
#include "engine/store/sqlite_database.h"
#include "support/engine_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using namespace ostrel::engine::test;

namespace {

std::set<std::string> subjects(const nlohmann::json &page)
{
    std::set<std::string> out;
    for (const auto &m : page["messages"])
        out.insert(m["subject"].get<std::string>());
    return out;
}

std::vector<std::int64_t> uidsOf(const nlohmann::json &page)
{
    std::vector<std::int64_t> out;
    for (const auto &m : page["messages"])
        out.push_back(m["uid"].get<std::int64_t>());
    return out;
}

// An mbox of `count` bills from a few senders, filed out of date order and with several
// messages sharing a date to the second, so that ties are ordered by UID.
std::string bills(int count)
{
    std::ostringstream out;
    static const char *const kSenders[] = {"ana@exemplo.com", "bruno@exemplo.com", "ofertas@loja.com.br"};
    for (int i = 0; i < count; ++i) {
        const int day = 1 + (i * 7) % 9; // 1..9, several messages per day, out of order
        const int hour = (i % 3 == 0) ? 12 : 12 + i % 2; // ties at 12:00 on most days
        const char *sender = kSenders[i % 3];
        char date[64];
        std::snprintf(date, sizeof date, "%02d Mar 2025 %02d:00:00 +0000", day, hour);
        out << "From " << sender << " Mon Mar 10 12:00:00 2025\n"
            << "From: " << sender << "\nTo: eu@ostrel.test\nSubject: Fatura " << i << "\nDate: Mon, " << date << "\n";
        if (i % 3 == 2)
            out << "List-Unsubscribe: <https://loja.com.br/sair>\n";
        out << "\nSegue a fatura de março, item " << i << ".\n\n";
    }
    return out.str();
}

// An account (by default "eu@ostrel.test") with `count` bills imported into its inbox.
void accountWithBills(EngineProcess &engine, int count, const std::string &email = "eu@ostrel.test")
{
    engine.addAccount(email, "senha-segura-1");
    const std::string mbox = engine.dir() + "/contas.mbox";
    std::ofstream(mbox, std::ios::binary) << bills(count);
    std::string output;
    ASSERT_EQ(EngineProcess::run({"import", "--db", engine.db(), "--mailbox", email, mbox}, &output), 0)
        << output;
}

// Every page of a folder's list (`query` holds the rest of the URL's query), in order.
std::vector<std::int64_t> allPages(HttpClient &http, const std::string &folder, const std::string &query,
                                   int pageSize, std::int64_t *total)
{
    std::vector<std::int64_t> uids;
    for (int page = 1;; ++page) {
        const HttpResult r = http.get("/v1/folders/" + folder + "/messages?page_size=" + std::to_string(pageSize)
                                      + "&page=" + std::to_string(page) + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        if (r.status != 200)
            break;
        *total = r.json()["total"].get<std::int64_t>();
        const auto some = uidsOf(r.json());
        uids.insert(uids.end(), some.begin(), some.end());
        if (some.empty() || static_cast<int>(uids.size()) >= *total)
            break;
    }
    return uids;
}

} // namespace

// With words the index answers the folder, the tab and the dates itself and the page is cut
// from its date-ordered hits: every page, whatever its size, must hold what the plain list
// (ordered by date, then UID, newest first) holds at that place.
TEST(SearchHttp, SearchPagesFollowTheListOrderAcrossTiesTabsAndDates)
{
    EngineProcess engine;
    accountWithBills(engine, 40);
    if (HasFatalFailure())
        return;
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");
    // The first filed go to the archive and back: new, higher UIDs, so that within a date the
    // UID order is no longer the order in which they were filed.
    std::vector<std::int64_t> some;
    for (const std::int64_t uid : uidsOf(http.get("/v1/folders/INBOX/messages?page_size=200").json()))
        if (uid <= 12)
            some.push_back(uid);
    ASSERT_EQ(some.size(), 12u);
    ASSERT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "archive"}, {"uids", some}}).status, 200);
    const auto archived = uidsOf(http.get("/v1/folders/Archive/messages?page_size=200").json());
    ASSERT_EQ(archived.size(), some.size());
    ASSERT_EQ(http.post("/v1/folders/Archive/messages/actions", {{"action", "move"}, {"uids", archived}, {"to", "INBOX"}}).status,
              200);

    const auto all = [&](const std::string &query, int pageSize, std::int64_t *total) {
        return allPages(http, "INBOX", query, pageSize, total);
    };
    const std::pair<std::string, std::string> cases[] = {
        {"", "&q=fatura"},
        {"&category=primary", "&category=primary&q=FATURA"},
        {"&category=promotions", "&category=promotions&q=fat"},
    };
    for (const auto &[list, search] : cases) {
        for (const int pageSize : {1, 3, 4, 7, 200}) {
            SCOPED_TRACE(search + " page_size " + std::to_string(pageSize));
            std::int64_t listTotal = 0, searchTotal = 0;
            const auto expected = all(list, pageSize, &listTotal);
            EXPECT_EQ(all(search, pageSize, &searchTotal), expected);
            EXPECT_EQ(searchTotal, listTotal);
            EXPECT_GT(listTotal, 0);
        }
    }
    // A page past the end is empty and still counts the hits.
    const HttpResult past = http.get("/v1/folders/INBOX/messages?page=99&page_size=7&q=fatura");
    ASSERT_EQ(past.status, 200);
    EXPECT_TRUE(past.json()["messages"].empty());
    EXPECT_EQ(past.json()["total"], 40);

    // Dates: whole days in Brasília time, the same through the index as on the rows.
    std::int64_t total = 0;
    const auto withWord = all("&q=" + HttpClient::encode("fatura depois:03/03/2025 antes:05/03/2025"), 4, &total);
    const auto withoutWord = all("&q=" + HttpClient::encode("depois:03/03/2025 antes:05/03/2025"), 4, &total);
    EXPECT_EQ(withWord, withoutWord);
    EXPECT_FALSE(withWord.empty());
    // The sender filter, alone and with a word, in the same order.
    std::int64_t senderTotal = 0;
    const auto fromAna = all("&q=" + HttpClient::encode("de:ana"), 5, &senderTotal);
    EXPECT_EQ(senderTotal, 14); // i % 3 == 0 for i < 40
    EXPECT_EQ(all("&q=" + HttpClient::encode("de:ana fatura"), 3, &total), fromAna);
}

// A folder holding most of the index (one large inbox) is searched by dropping the hits that
// lie elsewhere instead of matching the folder's own index word: what it finds must still be its
// own mail alone (not the archive's, not another account's), in the list's order, through moves.
TEST(SearchHttp, AFolderHoldingMostOfTheIndexFindsOnlyItsOwnMail)
{
    EngineProcess engine;
    accountWithBills(engine, 2400);
    accountWithBills(engine, 30, "outra@ostrel.test");
    if (HasFatalFailure())
        return;
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");
    std::int64_t total = 0;
    std::vector<std::int64_t> first;
    for (const std::int64_t uid : allPages(http, "INBOX", "", 200, &total))
        if (uid <= 300)
            first.push_back(uid);
    ASSERT_EQ(total, 2400);
    ASSERT_EQ(first.size(), 300u);
    ASSERT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "archive"}, {"uids", first}}).status, 200);

    const auto same = [&](const std::string &folder, std::int64_t expected) {
        SCOPED_TRACE(folder);
        std::int64_t listTotal = 0, searchTotal = 0;
        const auto list = allPages(http, folder, "", 200, &listTotal);
        EXPECT_EQ(allPages(http, folder, "&q=fatura", 200, &searchTotal), list);
        EXPECT_EQ(searchTotal, expected);
        EXPECT_EQ(listTotal, expected);
        // A page from the middle, and dates through the index against dates on the rows.
        const HttpResult third = http.get("/v1/folders/" + folder + "/messages?page=3&page_size=7&q=fat");
        ASSERT_EQ(third.status, 200);
        EXPECT_EQ(uidsOf(third.json()), std::vector<std::int64_t>(list.begin() + 14, list.begin() + 21));
        std::int64_t byRows = 0;
        EXPECT_EQ(allPages(http, folder, "&q=" + HttpClient::encode("fatura depois:03/03/2025 antes:06/03/2025"), 50, &searchTotal),
                  allPages(http, folder, "&q=" + HttpClient::encode("depois:03/03/2025 antes:06/03/2025"), 50, &byRows));
        EXPECT_EQ(searchTotal, byRows);
        EXPECT_GT(byRows, 0);
    };
    same("INBOX", 2100);
    same("Archive", 300);

    std::vector<std::int64_t> back;
    for (const std::int64_t uid : allPages(http, "Archive", "", 200, &total))
        if (back.size() < 100)
            back.push_back(uid);
    ASSERT_EQ(http.post("/v1/folders/Archive/messages/actions", {{"action", "move"}, {"uids", back}, {"to", "INBOX"}}).status,
              200);
    same("INBOX", 2200);
    same("Archive", 200);
}

// The index keeps each message's folder and tab: a move, a move back and a sender rule that
// changes the tab are found where the message now is, and only there.
TEST(SearchHttp, MovesAndTabChangesAreFollowedByTheIndex)
{
    EngineProcess engine;
    accountWithBills(engine, 6);
    if (HasFatalFailure())
        return;
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");
    const auto found = [&](const std::string &folder, const std::string &query) {
        const HttpResult r = http.get("/v1/folders/" + folder + "/messages?page_size=200&q=" + HttpClient::encode(query));
        EXPECT_EQ(r.status, 200) << r.body;
        return subjects(r.json());
    };
    using Subjects = std::set<std::string>;
    const HttpResult page = http.get("/v1/folders/INBOX/messages?page_size=200&q=" + HttpClient::encode("assunto:\"fatura 4\""));
    ASSERT_EQ(page.status, 200);
    const auto uids = uidsOf(page.json());
    ASSERT_EQ(uids.size(), 1u);

    ASSERT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "archive"}, {"uids", uids}}).status, 200);
    EXPECT_EQ(found("INBOX", "\"fatura 4\""), Subjects{});
    EXPECT_EQ(found("Archive", "\"fatura 4\""), Subjects{"Fatura 4"});
    EXPECT_EQ(found("Archive", "fatura"), Subjects{"Fatura 4"});

    const auto archived = uidsOf(http.get("/v1/folders/Archive/messages?page_size=200").json());
    ASSERT_EQ(http.post("/v1/folders/Archive/messages/actions", {{"action", "move"}, {"uids", archived}, {"to", "INBOX"}}).status, 200);
    EXPECT_EQ(found("Archive", "fatura"), Subjects{});
    EXPECT_EQ(found("INBOX", "\"fatura 4\""), Subjects{"Fatura 4"});

    // Bruno's mail goes to the social tab: found there by words, no longer under primary.
    ASSERT_EQ(http.put("/v1/me/rules", {{"sender", "bruno@exemplo.com"}, {"category", "social"}}).status, 200);
    const auto inTab = [&](const std::string &tab, const std::string &query) {
        const HttpResult r = http.get("/v1/folders/INBOX/messages?page_size=200&category=" + tab
                                      + "&q=" + HttpClient::encode(query));
        EXPECT_EQ(r.status, 200) << r.body;
        return subjects(r.json());
    };
    EXPECT_EQ(inTab("social", "fatura"), (Subjects{"Fatura 1", "Fatura 4"}));
    EXPECT_EQ(inTab("primary", "fatura"), (Subjects{"Fatura 0", "Fatura 3"}));
    EXPECT_EQ(inTab("social", "de:bruno"), (Subjects{"Fatura 1", "Fatura 4"}));
}

// A database from before the search index knew folders and dates: the engine builds the new
// index from the messages when it opens it, and searches find what they found before.
TEST(SearchHttp, AnIndexFromTheVersionBeforeIsRebuiltOnOpen)
{
    OSTREL_SQLITE_ONLY();
    EngineProcess engine;
    engine.addAccount("eu@ostrel.test", "senha-segura-1");
    const std::string inbox = engine.dir() + "/entrada.mbox";
    const std::string archive = engine.dir() + "/arquivo.mbox";
    std::ofstream(inbox, std::ios::binary) << bills(5);
    std::ofstream(archive, std::ios::binary)
        << "From ana@exemplo.com Mon Feb 10 12:00:00 2025\nFrom: Ana <ana@exemplo.com>\nTo: eu@ostrel.test\n"
           "Subject: Fatura antiga\nDate: Mon, 10 Feb 2025 12:00:00 +0000\n\nJ\xc3\xa1 paga.\n";
    ASSERT_EQ(EngineProcess::run({"import", "--db", engine.db(), "--mailbox", "eu@ostrel.test", inbox}), 0);
    ASSERT_EQ(EngineProcess::run({"import", "--db", engine.db(), "--mailbox", "eu@ostrel.test", "--folder", "Archive", archive}), 0);
    {
        // The index as version 6 kept it: rowid = message id, no folder, tab or sender, and no
        // index of the addresses; nor what later versions added.
        ostrel::engine::SqliteDatabase db(engine.db());
        db.exec(R"SQL(
DROP TABLE sync_leases; DROP TABLE login_throttle; DROP TABLE relay_queue; DROP INDEX messages_awaiting_uid;
DROP INDEX messages_gm_msgid; ALTER TABLE messages DROP COLUMN gm_msgid;
DROP TRIGGER messages_fts_insert; DROP TRIGGER messages_fts_delete; DROP TRIGGER messages_fts_update;
DROP TABLE messages_fts;
DROP INDEX messages_search_addresses;
CREATE VIRTUAL TABLE messages_fts USING fts5(subject, addresses, body, content = '',
  tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO messages_fts(rowid, subject, addresses, body)
  SELECT id, subject, from_name || ' ' || from_addr || ' ' || to_addrs, body_text FROM messages;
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
PRAGMA user_version = 6;
)SQL");
    }
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");
    const auto found = [&](const std::string &folder, const std::string &query) {
        const HttpResult r = http.get("/v1/folders/" + folder + "/messages?page_size=200&q=" + HttpClient::encode(query));
        EXPECT_EQ(r.status, 200) << r.body;
        return subjects(r.json());
    };
    using Subjects = std::set<std::string>;
    EXPECT_EQ(found("INBOX", "fatura").size(), 5u);
    EXPECT_EQ(found("INBOX", "de:bruno"), (Subjects{"Fatura 1", "Fatura 4"}));
    EXPECT_EQ(found("INBOX", "fatura antes:01/03/2025"), Subjects{});
    EXPECT_EQ(found("Archive", "ja paga"), Subjects{"Fatura antiga"});
    EXPECT_EQ(found("Archive", "fatura antes:01/03/2025"), Subjects{"Fatura antiga"});
}

TEST(SearchHttp, ImportedMailIsFoundByWordsAndFilterWords)
{
    EngineProcess engine;
    engine.addAccount("eu@ostrel.test", "senha-segura-1");
    const std::string mbox = engine.dir() + "/caixa.mbox";
    std::ofstream(mbox, std::ios::binary)
        << "From maria@exemplo.com Mon Mar 10 12:00:00 2025\n"
           "From: Maria =?utf-8?q?Concei=C3=A7=C3=A3o?= <maria@exemplo.com>\nTo: eu@ostrel.test\n"
           "Subject: =?utf-8?q?Reuni=C3=A3o_de_mar=C3=A7o?=\nDate: Mon, 10 Mar 2025 12:00:00 +0000\n\n"
           "Vamos falar do orçamento.\n\n"
           "From joao@exemplo.com Tue Mar 11 02:30:00 2025\n"
           "From: =?utf-8?q?Jo=C3=A3o?= Silva <joao@exemplo.com>\nTo: Maria <maria@exemplo.com>, eu@ostrel.test\n"
           "Subject: Re: =?utf-8?q?Reuni=C3=A3o_de_mar=C3=A7o?=\nDate: Tue, 11 Mar 2025 02:30:00 +0000\n\n"
           "Combinado.\n\n"
           "From ofertas@loja.com.br Sat Feb  1 12:00:00 2025\n"
           "From: Loja <ofertas@loja.com.br>\nTo: eu@ostrel.test\nSubject: Ofertas de fevereiro\n"
           "Date: Sat, 01 Feb 2025 12:00:00 +0000\nList-Unsubscribe: <https://loja.com.br/sair>\n\n"
           ">From now on, prices drop.\n";
    std::string output;
    ASSERT_EQ(EngineProcess::run({"import", "--db", engine.db(), "--mailbox", "eu@ostrel.test", mbox}, &output), 0)
        << output;
    engine.start();
    HttpClient http(engine.port());
    http.login("eu@ostrel.test", "senha-segura-1");

    const auto search = [&](const std::string &q) {
        const HttpResult r = http.get("/v1/folders/INBOX/messages?page_size=200&q=" + HttpClient::encode(q));
        EXPECT_EQ(r.status, 200) << q << ": " << r.body;
        return subjects(r.json());
    };
    using Subjects = std::set<std::string>;
    EXPECT_EQ(search("REUNIAO"), (Subjects{"Reunião de março", "Re: Reunião de março"}));
    EXPECT_EQ(search("de:maria"), (Subjects{"Reunião de março"}));
    EXPECT_EQ(search("de:joão reunião"), (Subjects{"Re: Reunião de março"}));
    EXPECT_EQ(search("para:maria"), (Subjects{"Re: Reunião de março"}));
    EXPECT_EQ(search("assunto:ofertas"), (Subjects{"Ofertas de fevereiro"}));
    EXPECT_EQ(search("antes:11/03/2025 depois:10/03/2025"), (Subjects{"Reunião de março", "Re: Reunião de março"}));
    EXPECT_EQ(search("nada-disso"), (Subjects{}));
    EXPECT_EQ(search("não lidos").size(), 3u);

    // A whole-list action on a search touches only what the search finds.
    const HttpResult read = http.post("/v1/folders/INBOX/messages/actions", {{"action", "read"}, {"all", true}, {"q", "de:maria"}});
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["count"], 1);
    EXPECT_EQ(search("não lidos"), (Subjects{"Re: Reunião de março", "Ofertas de fevereiro"}));

    const HttpResult bad = http.get("/v1/folders/INBOX/messages?q=" + HttpClient::encode("depois:31/02/2025"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.error().find("dd/mm/aaaa"), std::string::npos) << bad.body;
}
