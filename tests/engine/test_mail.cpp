// Folders, pages, reading, attachments, actions, tabs and image trust over HTTP.
#include "support/mime_samples.h"
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ostrel::engine::test;

namespace {

// Runs one real engine for the whole suite and drives it through its HTTP interface, checking
// status codes, JSON bodies and the counts a later request reports. The static pointer to that
// engine is shared, so what a test changes in an account stays changed for the tests after it.
// Tests that count on exact small numbers therefore make an account of their own through
// freshInbox(), while those that need a varied mailbox log in to the seeded demo account through
// demo(). The demo inbox must keep its 200 messages, as several tests assert that total.
class MailTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first test of the suite, so the cost of seeding and
    // starting is paid once. The sender account made here is the one freshInbox() logs in with,
    // and the third account is the stranger of the mailbox access test.
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        engine->seedDemo("senha-demo-1");
        engine->addAccount("caio@ostrel.test", "senha-do-caio");
        engine->addAccount("remetente@ostrel.test", "senha-remetente");
        engine->start();
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    // Set by SetUpTestSuite() and null again after TearDownTestSuite(). The helpers dereference it
    // without a check, so they may be called only from within a test.
    static EngineProcess *engine;

    // Logs in anew on each call and hands back a client of its own. The account behind it is the
    // same one, so flags, seen marks and trusted senders set through one client are there for the
    // next.
    static HttpClient demo()
    {
        HttpClient http(engine->port());
        http.login("demo@ostrel.test", "senha-demo-1");
        return http;
    }

    // A fresh account whose inbox holds `count` messages sent by another local account.
    static HttpClient freshInbox(const std::string &email, int count, const std::string &subjectPrefix = "Mensagem")
    {
        // Callers pass an address no other test uses, so the inbox starts empty and the totals
        // they assert come only from their own mail.
        engine->addAccount(email, "senha-segura-1");
        HttpClient sender(engine->port());
        sender.login("remetente@ostrel.test", "senha-remetente");
        for (int i = 0; i < count; ++i) {
            // The extra pair of braces matters: the JSON library turns a list of name and value
            // pairs into an object, and the layer around it makes "to" an array holding that one
            // recipient.
            const auto r = sender.post("/v1/send", {{"to", {{{"name", ""}, {"email", email}}}},
                                                    {"subject", subjectPrefix + " " + std::to_string(i)},
                                                    {"text", "corpo " + std::to_string(i)}});
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
            // be used in a function that returns a client. A failed send is recorded and the loop
            // goes on.
            EXPECT_EQ(r.status, 200) << r.body;
        }
        HttpClient http(engine->port());
        http.login(email, "senha-segura-1");
        return http;
    }

    // Asks the engine again on each call, so the counts are those of this moment. With no folder
    // of that name it returns a null JSON value, and a comparison of its "total" with a number
    // then fails.
    static nlohmann::json folder(HttpClient &http, const std::string &name)
    {
        // Kept in a named variable because the loop below refers into it; looping over a member of
        // the temporary itself would leave the reference dangling.
        const auto all = http.get("/v1/folders").json();
        for (const auto &f : all["folders"])
            if (f["name"] == name)
                return f;
        return {};
    }

    // Keeps the order of the page and covers that page only: without a page_size in the request,
    // that is at most 50 messages.
    static std::vector<std::int64_t> uids(const nlohmann::json &page)
    {
        std::vector<std::int64_t> out;
        for (const auto &m : page["messages"])
            out.push_back(m["uid"]);
        return out;
    }
};

EngineProcess *MailTest::engine = nullptr;

TEST_F(MailTest, FoldersHaveRolesAndCounts)
{
    HttpClient http = demo();
    const auto r = http.get("/v1/folders");
    ASSERT_EQ(r.status, 200);
    std::set<std::string> roles;
    const auto folders = r.json();
    for (const auto &f : folders["folders"]) {
        EXPECT_TRUE(f["name"].is_string());
        EXPECT_TRUE(f["total"].is_number());
        EXPECT_TRUE(f["unseen"].is_number());
        if (f.contains("role"))
            roles.insert(f["role"]);
    }
    // Compares the whole set, so an unexpected role fails the test just as a missing one does.
    // Folders without a role are allowed and were skipped above.
    EXPECT_EQ(roles, (std::set<std::string>{"inbox", "sent", "drafts", "junk", "trash", "archive"}));
    EXPECT_EQ(folder(http, "INBOX")["total"], 200);
    EXPECT_EQ(folder(http, "Viagens")["total"], 8);
}

TEST_F(MailTest, PagesAreNewestFirstAndBounded)
{
    HttpClient http = demo();
    const auto first = http.get("/v1/folders/INBOX/messages?page=1&page_size=50").json();
    EXPECT_EQ(first["total"], 200);
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["page_size"], 50);
    ASSERT_EQ(first["messages"].size(), 50u);
    // Dates are compared as text, which gives time order only while the engine writes them in one
    // form that sorts that way. Equal dates are accepted.
    for (std::size_t i = 1; i < first["messages"].size(); ++i)
        EXPECT_GE(first["messages"][i - 1]["date"].get<std::string>(), first["messages"][i]["date"].get<std::string>());
    const auto &row = first["messages"][0];
    EXPECT_TRUE(row["uid"].is_number_integer());
    EXPECT_TRUE(row["subject"].is_string());
    EXPECT_TRUE(row["from"][0]["email"].is_string());
    EXPECT_TRUE(row["seen"].is_boolean());
    EXPECT_TRUE(row["flagged"].is_boolean());

    const auto second = http.get("/v1/folders/INBOX/messages?page=2&page_size=50").json();
    ASSERT_EQ(second["messages"].size(), 50u);
    // Checks the seam between the pages: the last row of the first may not be older than the first
    // row of the second.
    EXPECT_GE(first["messages"][49]["date"].get<std::string>(), second["messages"][0]["date"].get<std::string>());
    // Messages with equal dates may stand in either order, but that order has to be the same for
    // both requests. Otherwise one message could show up on two pages and another on none.
    std::set<std::int64_t> seen;
    for (auto u : uids(first))
        seen.insert(u);
    for (auto u : uids(second))
        EXPECT_FALSE(seen.count(u)) << "uid " << u << " on two pages";

    // With 60 to a page, three pages hold 180 of the 200 messages, so the fourth has the remaining
    // 20 and the fifth is an empty list, not an error. Without parameters a page has 50.
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages?page=3&page_size=60").json()["messages"].size(), 60u);
    const auto last = http.get("/v1/folders/INBOX/messages?page=4&page_size=60").json();
    EXPECT_EQ(last["messages"].size(), 20u);
    EXPECT_EQ(last["total"], 200);
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages?page=5&page_size=60").json()["messages"].size(), 0u);
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages").json()["messages"].size(), 50u);

    // Values out of range are refused with a message instead of being moved to the nearest valid
    // one. Other tests ask for a page_size of 200, so the upper limit must stay at or above that.
    for (const char *bad : {"page=0", "page=x", "page_size=0", "page_size=100000", "page_size=-3"}) {
        const auto r = http.get(std::string("/v1/folders/INBOX/messages?") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_FALSE(r.error().empty()) << bad;
    }
    EXPECT_EQ(http.get("/v1/folders/Nada/messages").status, 404);
}

TEST_F(MailTest, InboxPagesCarryTabsAndCountsAndFilterByTab)
{
    HttpClient http = demo();
    const auto all = http.get("/v1/folders/INBOX/messages").json();
    ASSERT_TRUE(all["categories"].is_object());
    ASSERT_TRUE(all["tabs"].is_array());
    EXPECT_EQ(all["tabs"][0]["id"], "primary");
    EXPECT_EQ(all["tabs"][0]["name"], "Principal");
    // The totals of the tabs must add up to the folder's 200: a message left out of the tabs, or
    // counted in two of them, would change the sum.
    std::int64_t sum = 0;
    for (const auto &[id, count] : all["categories"].items())
        sum += count["total"].get<std::int64_t>();
    EXPECT_EQ(sum, 200);
    const auto promotions = http.get("/v1/folders/INBOX/messages?category=promotions&page_size=200").json();
    EXPECT_EQ(promotions["total"], all["categories"]["promotions"]["total"]);
    EXPECT_GT(promotions["total"].get<int>(), 0);
    // A tab that does not exist is 404, while asking for a tab in a folder other than the inbox is
    // a bad request. Such a folder's page has no "categories" at all.
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages?category=inexistente").status, 404);
    EXPECT_EQ(http.get("/v1/folders/Sent/messages?category=promotions").status, 400);
    EXPECT_FALSE(http.get("/v1/folders/Sent/messages").json().contains("categories"));
}

TEST_F(MailTest, SearchNarrowsTheListAndBadSearchIs400)
{
    HttpClient http = demo();
    const auto found = http.get("/v1/folders/INBOX/messages?q=fatura&page_size=200").json();
    // Fatal when nothing is found, since the loop below would then pass without checking a single
    // message. The upper bound shows that the search left something out.
    ASSERT_GT(found["total"].get<int>(), 0);
    EXPECT_LT(found["total"].get<int>(), 200);
    for (const auto &m : found["messages"])
        EXPECT_NE(m["subject"].get<std::string>().find("fatura"), std::string::npos) << m["subject"];
    // Encoded because the query holds a colon and slashes. A day and month of 99 cannot exist, and
    // the engine must say so instead of answering with an empty list.
    const auto bad = http.get("/v1/folders/INBOX/messages?q=" + HttpClient::encode("depois:99/99/2025"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_FALSE(bad.error().empty());
}

TEST_F(MailTest, ReadingAMessageMarksItSeenAndListsAttachments)
{
    HttpClient http = freshInbox("leitor@ostrel.test", 0);
    HttpClient sender(engine->port());
    sender.login("remetente@ostrel.test", "senha-remetente");
    // The 13 bytes the attachment sent below has to decode to; both the listed size and the
    // downloaded body are compared with this string.
    const std::string pdf = "%PDF-1.4 tiny";
    const auto sent = sender.post("/v1/send", {{"to", {{{"name", "Leitor"}, {"email", "leitor@ostrel.test"}}}},
                                               {"subject", "Com anexo"},
                                               {"text", "Olá!\nSegue."},
                                               {"attachments", {{{"filename", "nota.pdf"}, {"content_type", "application/pdf"}, {"data", "JVBERi0xLjQgdGlueQ=="}}}}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(folder(http, "INBOX")["unseen"], 1);
    const auto list = http.get("/v1/folders/INBOX/messages").json();
    ASSERT_EQ(list["messages"].size(), 1u);
    EXPECT_EQ(list["messages"][0]["seen"], false);
    const auto uid = list["messages"][0]["uid"].get<std::int64_t>();

    // This request is what marks the message seen. The unseen count and the list are read before
    // it, giving 1 and false, and again after it, giving 0 and true.
    const auto message = http.get("/v1/folders/INBOX/messages/" + std::to_string(uid));
    ASSERT_EQ(message.status, 200) << message.body;
    const auto m = message.json();
    EXPECT_EQ(m["uid"], uid);
    EXPECT_EQ(m["folder"], "INBOX");
    EXPECT_EQ(m["subject"], "Com anexo");
    EXPECT_EQ(m["from"][0]["email"], "remetente@ostrel.test");
    EXPECT_EQ(m["to"][0]["email"], "leitor@ostrel.test");
    EXPECT_NE(m["text"].get<std::string>().find("Segue."), std::string::npos);
    ASSERT_EQ(m["attachments"].size(), 1u);
    EXPECT_EQ(m["attachments"][0]["index"], 0);
    EXPECT_EQ(m["attachments"][0]["filename"], "nota.pdf");
    EXPECT_EQ(m["attachments"][0]["content_type"], "application/pdf");
    EXPECT_EQ(m["attachments"][0]["size"], pdf.size());
    EXPECT_TRUE(m["date"].is_string());

    EXPECT_EQ(http.get("/v1/folders/INBOX/messages").json()["messages"][0]["seen"], true);
    EXPECT_EQ(folder(http, "INBOX")["unseen"], 0);

    const auto bytes = http.get("/v1/folders/INBOX/messages/" + std::to_string(uid) + "/attachments/0");
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, pdf);
    EXPECT_EQ(bytes.headers.at("content-type"), "application/pdf");
    // A well-formed index or UID that matches nothing is 404, one that is not a number is 400. The
    // encoded slashes keep the odd path in a single segment, so it reaches the index check as one
    // value.
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/" + std::to_string(uid) + "/attachments/1").status, 404);
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/" + std::to_string(uid) + "/attachments/..%2F..%2Fetc").status, 400);
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/999999").status, 404);
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/abc").status, 400);
}

// Attachments large enough for their source to be kept apart from the message's row: the open
// lists each one's decoded size, it is marked seen and flagged, and each downloads intact.
TEST_F(MailTest, ALargeMessageOpensAndEachAttachmentDownloadsIntact)
{
    HttpClient http = freshInbox("leitora.grande@ostrel.test", 0);
    HttpClient sender(engine->port());
    sender.login("remetente@ostrel.test", "senha-remetente");
    std::vector<std::string> files;
    nlohmann::json attachments = nlohmann::json::array();
    // The sizes leave 0, 1 and 2 bytes over when divided by three, so the base64 sent ends without
    // padding, with two signs and with one.
    for (const std::size_t size : {std::size_t{1500000}, std::size_t{1}, std::size_t{700001}}) {
        std::string bytes(size, '\0');
        // The multiplier is odd, so 256 neighbouring bytes take all 256 values, NUL included.
        // Adding the size makes the files start differently, at 96, 1 and 97, so swapped
        // attachments would be noticed.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7919 + size) % 256);
        // The name takes its number from files.size(), so this must come before the push_back: the
        // first file is number 0, matching its index in the message. The bytes are also encoded
        // here before they are moved away.
        attachments.push_back({{"filename", "parte-" + std::to_string(files.size()) + ".bin"},
                               {"content_type", "application/octet-stream"},
                               {"data", base64(bytes)}});
        files.push_back(std::move(bytes));
    }
    const auto sent = sender.post("/v1/send", {{"to", {{{"name", ""}, {"email", "leitora.grande@ostrel.test"}}}},
                                               {"subject", "Anexos grandes"}, {"text", "Seguem."},
                                               {"attachments", attachments}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    // Held as text because it mostly goes into paths; where the JSON needs a number, it is
    // converted back.
    const auto uid = std::to_string(http.get("/v1/folders/INBOX/messages").json()["messages"][0]["uid"].get<std::int64_t>());
    const auto m = http.get("/v1/folders/INBOX/messages/" + uid).json();
    EXPECT_NE(m["text"].get<std::string>().find("Seguem."), std::string::npos);
    ASSERT_EQ(m["attachments"].size(), files.size());
    // Flagging comes after the open, so the row read next must show both marks: seen from the open
    // and flagged from this action.
    EXPECT_EQ(http.post("/v1/folders/INBOX/messages/actions", {{"action", "flag"}, {"uids", {std::stoll(uid)}}}).status, 200);
    const auto row = http.get("/v1/folders/INBOX/messages").json()["messages"][0];
    EXPECT_EQ(row["seen"], true);
    EXPECT_EQ(row["flagged"], true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m["attachments"][i]["index"], i);
        EXPECT_EQ(m["attachments"][i]["filename"], "parte-" + std::to_string(i) + ".bin");
        EXPECT_EQ(m["attachments"][i]["size"], files[i].size());
        const auto bytes = http.get("/v1/folders/INBOX/messages/" + uid + "/attachments/" + std::to_string(i));
        ASSERT_EQ(bytes.status, 200);
        EXPECT_EQ(bytes.body.size(), files[i].size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print more than a megabyte of
        // binary data; the size check above gives the readable hint.
        EXPECT_TRUE(bytes.body == files[i]);
    }
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/" + uid + "/attachments/3").status, 404);

    // Forwarded (to herself), it carries the same attachments, in the same order, intact.
    const auto forwarded = http.post("/v1/send", {{"to", {{{"name", ""}, {"email", "leitora.grande@ostrel.test"}}}},
                                                  {"subject", "Fwd: Anexos grandes"}, {"text", "Veja."},
                                                  {"forward", {{"folder", "INBOX"}, {"uid", std::stoll(uid)}}}});
    ASSERT_EQ(forwarded.status, 200) << forwarded.body;
    // Finds the copy by its subject prefix, in lower case although it was sent as "Fwd". The
    // original's subject has no such prefix, so exactly one message may match.
    const auto copy = http.get("/v1/folders/INBOX/messages?q=" + HttpClient::encode("assunto:fwd")).json()["messages"];
    ASSERT_EQ(copy.size(), 1u);
    const auto copyPath = "/v1/folders/INBOX/messages/" + std::to_string(copy[0]["uid"].get<std::int64_t>());
    const auto copied = http.get(copyPath).json();
    ASSERT_EQ(copied["attachments"].size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("forwarded " + std::to_string(i));
        EXPECT_EQ(copied["attachments"][i]["filename"], "parte-" + std::to_string(i) + ".bin");
        const auto bytes = http.get(copyPath + "/attachments/" + std::to_string(i));
        ASSERT_EQ(bytes.status, 200);
        EXPECT_TRUE(bytes.body == files[i]);
    }
}

TEST_F(MailTest, RemoteImagesAreBlockedUnlessAskedOrTrusted)
{
    HttpClient http = demo();
    // Takes the first promotion of the demo inbox. The test needs that message to refer to remote
    // images, which the count above zero confirms.
    const auto promotions = http.get("/v1/folders/INBOX/messages?category=promotions&page_size=1").json();
    const auto row = promotions["messages"][0];
    const std::string path = "/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<int>());
    const auto blocked = http.get(path).json();
    EXPECT_GT(blocked["remote_images"].get<int>(), 0);
    EXPECT_EQ(blocked["images_shown"], false);
    EXPECT_EQ(blocked["html"].get<std::string>().find("imagens.ostrel-demo.invalid"), std::string::npos);

    const auto shown = http.get(path + "?images=1").json();
    EXPECT_EQ(shown["images_shown"], true);
    EXPECT_NE(shown["html"].get<std::string>().find("imagens.ostrel-demo.invalid"), std::string::npos);

    const std::string sender = row["from"][0]["email"];
    // Trust is stored for the sender, so the next open shows the images without asking for them in
    // the query. It stays in the demo account for the rest of the suite.
    ASSERT_EQ(http.put("/v1/me/images", {{"sender", sender}, {"allow", true}, {"mailbox", "demo@ostrel.test"}}).status, 200);
    const auto trusted = http.get(path).json();
    EXPECT_EQ(trusted["images_shown"], true);
    EXPECT_NE(trusted["html"].get<std::string>().find("imagens.ostrel-demo.invalid"), std::string::npos);
    EXPECT_EQ(http.put("/v1/me/images", {{"sender", 7}}).status, 400);
}

TEST_F(MailTest, ActionsOnUids)
{
    HttpClient http = freshInbox("acoes@ostrel.test", 5);
    const auto page = http.get("/v1/folders/INBOX/messages").json();
    const auto all = uids(page);
    ASSERT_EQ(all.size(), 5u);
    // The folder name becomes a path segment, hence the encoding. The body is passed on untouched,
    // so the malformed requests at the end of the test go through here too.
    auto act = [&](const std::string &folderName, nlohmann::json body) {
        return http.post("/v1/folders/" + HttpClient::encode(folderName) + "/messages/actions", body);
    };

    auto r = act("INBOX", {{"action", "read"}, {"uids", {all[0], all[1]}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["count"], 2);
    // Five unread messages less the two just read leave 3; marking one of them unread again makes
    // it 4.
    EXPECT_EQ(folder(http, "INBOX")["unseen"], 3);
    EXPECT_EQ(act("INBOX", {{"action", "unread"}, {"uids", {all[0]}}}).json()["count"], 1);
    EXPECT_EQ(folder(http, "INBOX")["unseen"], 4);
    EXPECT_EQ(act("INBOX", {{"action", "flag"}, {"uids", {all[2]}}}).json()["count"], 1);
    const auto flaggedPage = http.get("/v1/folders/INBOX/messages").json();
    // Compares the flag of each row with whether it is the chosen message, so a flag set on a
    // neighbour fails as well as one not set.
    for (const auto &m : flaggedPage["messages"])
        EXPECT_EQ(m["flagged"], m["uid"] == all[2]);
    EXPECT_EQ(act("INBOX", {{"action", "unflag"}, {"uids", {all[2]}}}).json()["count"], 1);

    // Moving assigns new UIDs in the destination.
    const auto archiveBefore = uids(http.get("/v1/folders/Archive/messages").json());
    EXPECT_TRUE(archiveBefore.empty());
    EXPECT_EQ(act("INBOX", {{"action", "archive"}, {"uids", {all[3]}}}).json()["count"], 1);
    EXPECT_EQ(act("INBOX", {{"action", "move"}, {"uids", {all[4]}}, {"to", "Archive"}}).json()["count"], 1);
    const auto archived = uids(http.get("/v1/folders/Archive/messages").json());
    ASSERT_EQ(archived.size(), 2u);
    // Archive was empty, so its two arrivals are numbered 1 and 2. They are compared as a set,
    // since the order in which the page lists them is not the point here.
    EXPECT_EQ(std::set<std::int64_t>(archived.begin(), archived.end()), (std::set<std::int64_t>{1, 2}));
    // A moved message can no longer be reached by its old UID in the folder it left. Of the five,
    // three remain in the inbox.
    EXPECT_EQ(http.get("/v1/folders/INBOX/messages/" + std::to_string(all[3])).status, 404);
    EXPECT_EQ(folder(http, "INBOX")["total"], 3);

    EXPECT_EQ(act("INBOX", {{"action", "spam"}, {"uids", {all[0]}}}).json()["count"], 1);
    EXPECT_EQ(folder(http, "Junk")["total"], 1);
    EXPECT_EQ(act("INBOX", {{"action", "trash"}, {"uids", {all[1]}}}).json()["count"], 1);
    EXPECT_EQ(folder(http, "Trash")["total"], 1);
    // Trash inside the trash deletes for good.
    const auto trashed = uids(http.get("/v1/folders/Trash/messages").json());
    EXPECT_EQ(act("Trash", {{"action", "trash"}, {"uids", trashed}}).json()["count"], 1);
    EXPECT_EQ(folder(http, "Trash")["total"], 0);

    // Unknown UIDs change nothing; bad requests are refused before anything changes.
    EXPECT_EQ(act("INBOX", {{"action", "read"}, {"uids", {424242}}}).json()["count"], 0);
    // An unknown action, a move without a destination, UIDs that are not an array and a request
    // that names no messages are 400; a well-formed move to a folder that does not exist is 404.
    EXPECT_EQ(act("INBOX", {{"action", "explode"}, {"uids", {all[2]}}}).status, 400);
    EXPECT_EQ(act("INBOX", {{"action", "move"}, {"uids", {all[2]}}}).status, 400);
    EXPECT_EQ(act("INBOX", {{"action", "move"}, {"uids", {all[2]}}, {"to", "Nada"}}).status, 404);
    EXPECT_EQ(act("INBOX", {{"action", "read"}, {"uids", "1,2"}}).status, 400);
    EXPECT_EQ(act("INBOX", {{"action", "read"}}).status, 400);
    // Only all[2] is left: two messages went to Archive, one to Junk and one to Trash. The refused
    // requests that gave a valid UID named this one, so it also shows that none of them removed
    // it.
    EXPECT_EQ(folder(http, "INBOX")["total"], 1);
}

TEST_F(MailTest, ActionsOnTheWholeList)
{
    HttpClient http = freshInbox("lote@ostrel.test", 4, "Lote");
    HttpClient sender(engine->port());
    sender.login("remetente@ostrel.test", "senha-remetente");
    // Three more messages beside the four made above, so the inbox holds 7, of which 3 match the
    // search below.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sender.post("/v1/send", {{"to", {{{"name", ""}, {"email", "lote@ostrel.test"}}}}, {"subject", "Boleto do condomínio"}, {"text", "x"}}).status, 200);
    auto act = [&](nlohmann::json body) { return http.post("/v1/folders/INBOX/messages/actions", body); };

    // With a search, only what matches.
    auto r = act({{"action", "flag"}, {"all", true}, {"q", "condominio"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["count"], 3);
    // With a tab.
    EXPECT_EQ(act({{"action", "read"}, {"all", true}, {"category", "primary"}}).json()["count"], 7);
    EXPECT_EQ(act({{"action", "read"}, {"all", true}, {"category", "nada"}}).status, 404);
    // Everything.
    EXPECT_EQ(act({{"action", "archive"}, {"all", true}}).json()["count"], 7);
    EXPECT_EQ(folder(http, "INBOX")["total"], 0);
    EXPECT_EQ(folder(http, "Archive")["total"], 7);
}

TEST_F(MailTest, AnotherAccountsMailboxIsOutOfReach)
{
    HttpClient caio(engine->port());
    caio.login("caio@ostrel.test", "senha-do-caio");
    // The last path names an account that does not exist and gets the same 403 as the real one, so
    // the answer does not reveal which addresses have a mailbox.
    for (const std::string path : {"/v1/folders?mailbox=demo%40ostrel.test",
                                   "/v1/folders/INBOX/messages?mailbox=demo%40ostrel.test",
                                   "/v1/folders/INBOX/messages/1?mailbox=demo%40ostrel.test",
                                   "/v1/folders/INBOX/messages/1/attachments/0?mailbox=demo%40ostrel.test",
                                   "/v1/me/tabs?mailbox=demo%40ostrel.test",
                                   "/v1/folders?mailbox=ninguem%40ostrel.test"}) {
        const auto r = caio.get(path);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_FALSE(r.error().empty()) << path;
    }
    // The mailbox can be chosen in the query or, for the settings requests, in the body; both ways
    // have to be refused, for changes as for reads. The event stream is checked on its opening
    // status.
    EXPECT_EQ(caio.post("/v1/folders/INBOX/messages/actions?mailbox=demo%40ostrel.test", {{"action", "trash"}, {"all", true}}).status, 403);
    EXPECT_EQ(caio.put("/v1/me/rules", {{"sender", "a@b.com"}, {"category", "social"}, {"mailbox", "demo@ostrel.test"}}).status, 403);
    SseReader events(engine->port(), "/v1/events?mailbox=demo%40ostrel.test", caio.token);
    EXPECT_EQ(events.status(), 403);
    // Without selector, the account's own mailbox.
    EXPECT_EQ(caio.get("/v1/folders").status, 200);
    HttpClient http = demo();
    // Had the refused trash request for the whole list gone through, this total would no longer be
    // 200.
    EXPECT_EQ(http.get("/v1/folders").json()["folders"][0]["total"], 200);
}

TEST_F(MailTest, RulesAndTabsResortTheInbox)
{
    HttpClient http = freshInbox("abas@ostrel.test", 3, "Aviso");
    const auto config = http.get("/v1/me/tabs").json();
    ASSERT_EQ(config["tabs"].size(), 4u);
    EXPECT_TRUE(config["rules"].empty());
    // Reads the inbox page again on each call, so it shows how the messages are sorted after the
    // latest change to rules or tabs.
    auto count = [&](const std::string &tab) {
        return http.get("/v1/folders/INBOX/messages").json()["categories"][tab]["total"].get<int>();
    };
    EXPECT_EQ(count("primary"), 3);

    // The spaces and capitals are deliberate: the rule is stored trimmed and in lower case, as the
    // list of rules shows below. It also applies to the 3 messages that had already arrived.
    ASSERT_EQ(http.put("/v1/me/rules", {{"sender", " Remetente@Ostrel.test "}, {"category", "social"}}).status, 200);
    EXPECT_EQ(count("social"), 3);
    EXPECT_EQ(http.get("/v1/me/tabs").json()["rules"][0], (nlohmann::json{{"sender", "remetente@ostrel.test"}, {"category", "social"}}));

    // A custom tab with a domain rule.
    auto tabs = config["tabs"];
    // Sent without an id, which the engine assigns. The four existing tabs go along in the same
    // list, so the new one comes back at index 4.
    tabs.push_back({{"name", "Avisos"}, {"icon", "label"}, {"color", "#8E24AA"}, {"hidden", false}});
    const auto saved = http.put("/v1/me/tabs", {{"tabs", tabs}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string custom = saved.json()["tabs"][4]["id"];
    EXPECT_EQ(saved.json()["tabs"][4]["name"], "Avisos");
    ASSERT_EQ(http.put("/v1/me/rules", {{"sender", "@ostrel.test"}, {"category", custom}}).status, 200);
    EXPECT_EQ(count("social"), 3); // the address rule beats the domain rule
    // An empty category removes the rule for that sender. The domain rule, until now outranked,
    // then takes the 3 messages to the custom tab.
    ASSERT_EQ(http.put("/v1/me/rules", {{"sender", "remetente@ostrel.test"}, {"category", ""}}).status, 200);
    EXPECT_EQ(count(custom), 3);

    // Hiding a built-in tab sends its mail to the primary tab; deleting a custom tab too.
    const auto current = http.get("/v1/me/tabs").json()["tabs"];
    nlohmann::json withoutCustom = nlohmann::json::array();
    for (auto t : current)
        if (t["id"] != custom)
            withoutCustom.push_back(t);
    // The request replaces the whole list, so leaving a tab out deletes it. Its domain rule must
    // go with it, which leaves no rules and puts the 3 messages back in the primary tab.
    ASSERT_EQ(http.put("/v1/me/tabs", {{"tabs", withoutCustom}}).status, 200);
    EXPECT_EQ(count("primary"), 3);
    EXPECT_TRUE(http.get("/v1/me/tabs").json()["rules"].empty());

    // A tab id that the engine does not know is 404, both as the target of a rule and in a list of
    // tabs, so a client cannot make up ids. A sender without an at sign, or tabs that are not an
    // array, is 400.
    EXPECT_EQ(http.put("/v1/me/rules", {{"sender", "x@y.com"}, {"category", "nada"}}).status, 404);
    EXPECT_EQ(http.put("/v1/me/rules", {{"sender", "sem-arroba"}, {"category", "social"}}).status, 400);
    EXPECT_EQ(http.put("/v1/me/tabs", {{"tabs", {{{"id", "inventada"}, {"name", "X"}}}}}).status, 404);
    EXPECT_EQ(http.put("/v1/me/tabs", {{"tabs", "x"}}).status, 400);
}

} // namespace
