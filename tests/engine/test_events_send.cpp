// The events stream and sending, over HTTP: changes made through one connection reach the open
// streams of that mailbox; sent mail lands in the sender's Sent and the recipients' inboxes, or
// nowhere when a recipient cannot be reached.
#include "support/engine_process.h"
#include "support/http_client.h"
#include "support/sse_reader.h"

#include "engine/store/database.h"

#include <gtest/gtest.h>

using namespace ostrel::engine::test;
using namespace std::chrono_literals;

namespace {

// One engine process with three accounts serves the whole suite, and the tests talk to it over
// HTTP and event streams. Mail sent by one test stays in the mailboxes for the next, so tests
// compare totals before and after, search by subject or take the first row instead of expecting
// empty folders. A typical test signs in with as(), opens an SseReader with the client's token,
// makes a change through another client and then waits for the event. A stream has to be open
// before the change it should report.
class EventsSendTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        engine = new EngineProcess();
        engine->addAccount("ana@ostrel.test", "senha-da-ana");
        engine->addAccount("bruno@ostrel.test", "senha-do-bruno");
        engine->addAccount("carla@ostrel.test", "senha-da-carla");
        // Accounts are added before the start. The one-second keep-alive makes comment lines
        // appear well within the three seconds a test waits for one.
        engine->start({"--keepalive", "1"});
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static EngineProcess *engine;

    // Signs in anew on each call, so two calls with the same name give two sessions of one
    // account. Only the three names added above work, and bruno's password is worded differently
    // from the other two.
    static HttpClient as(const std::string &who)
    {
        HttpClient http(engine->port());
        http.login(who + "@ostrel.test", who == "bruno" ? "senha-do-bruno" : "senha-da-" + who);
        return http;
    }
    // Reads the folder's "total" field instead of counting the rows on the returned page, which
    // may hold only part of the folder.
    static int total(HttpClient &http, const std::string &folder)
    {
        return http.get("/v1/folders/" + folder + "/messages").json()["total"].get<int>();
    }
    // Builds a recipient list with one entry and a blank name: to("x@y") gives
    // [{"name":"","email":"x@y"}].
    static nlohmann::json to(const std::string &email) { return nlohmann::json::array({{{"name", ""}, {"email", email}}}); }

    // The stored source of the newest message with this subject, read beside the engine.
    static std::string rawOf(const std::string &subject)
    {
        // Read-only, since the running engine owns this database. It is opened anew on each call,
        // after the send under test has been answered.
        const auto db = ostrel::engine::Database::open(engine->db(), ostrel::engine::Database::Mode::ReadOnly);
        // The subject has to match exactly, so "Planilha" does not pick up "Re: Planilha". The
        // highest id wins if several copies are stored.
        ostrel::engine::Statement &st = db->prepare("SELECT raw FROM messages WHERE subject = ? ORDER BY id DESC LIMIT 1");
        st.bindAll(subject);
        // With no match the result is an empty string, so a caller's find() fails the test with a
        // plain message.
        return st.step() ? st.blob(0) : std::string();
    }
};

EngineProcess *EventsSendTest::engine = nullptr;

TEST_F(EventsSendTest, StreamGetsMailboxEventsForChangesFromAnotherConnection)
{
    HttpClient bruno = as("bruno");
    HttpClient ana = as("ana");
    // Sent before the stream opens, so the inbox has a message to act on and its delivery is not
    // the first event read below.
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", "Primeira"}, {"text", "oi"}}).status, 200);

    SseReader events(engine->port(), "/v1/events?mailbox=bruno%40ostrel.test", bruno.token);
    ASSERT_EQ(events.status(), 200);
    // Idle streams get comment lines, which are not events.
    const auto comment = events.nextWithComments(3s);
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->name, ":");

    HttpClient other = as("bruno"); // another connection and session of the same account
    const auto uid = other.get("/v1/folders/INBOX/messages").json()["messages"][0]["uid"];
    ASSERT_EQ(other.post("/v1/folders/INBOX/messages/actions", {{"action", "flag"}, {"uids", {uid}}}).status, 200);
    // next() skips the keep-alive comments that go on arriving every second, so only a real event
    // can satisfy this.
    const auto flagged = events.next(5s);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->name, "mailbox");
    EXPECT_EQ(nlohmann::json::parse(flagged->data), (nlohmann::json{{"folder", "INBOX"}}));

    ASSERT_EQ(other.post("/v1/folders/INBOX/messages/actions", {{"action", "move"}, {"uids", {uid}}, {"to", "Archive"}}).status, 200);
    // A move changes two folders and gives an event for each. The set accepts them in either
    // order, while a missing event or the same folder twice leaves it one name short.
    std::set<std::string> folders;
    for (int i = 0; i < 2; ++i)
        if (auto e = events.next(5s))
            folders.insert(nlohmann::json::parse(e->data)["folder"].get<std::string>());
    EXPECT_EQ(folders, (std::set<std::string>{"INBOX", "Archive"}));

    // Reading an unseen message is a change too; reading it again is not.
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", "Segunda"}, {"text", "oi"}}).status, 200);
    // Takes the delivery event of "Segunda" off the stream. Left there, it would be mistaken below
    // for the event caused by reading the message.
    ASSERT_TRUE(events.next(5s));
    // Relies on the list being newest first: row 0 has to be "Segunda", which is still unseen.
    const auto second = other.get("/v1/folders/INBOX/messages").json()["messages"][0]["uid"].get<int>();
    other.get("/v1/folders/INBOX/messages/" + std::to_string(second));
    const auto seen = events.next(5s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "mailbox");
    other.get("/v1/folders/INBOX/messages/" + std::to_string(second));
    // Silence can only be shown by waiting. Comments do not count, so next() returns nothing once
    // the 1.5 seconds have passed.
    EXPECT_FALSE(events.next(1500ms));
}

TEST_F(EventsSendTest, StreamsOfOtherMailboxesHearNothing)
{
    HttpClient carla = as("carla");
    SseReader events(engine->port(), "/v1/events", carla.token);
    ASSERT_EQ(events.status(), 200);
    HttpClient ana = as("ana");
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")}, {"subject", "Só para o Bruno"}, {"text", "x"}}).status, 200);
    // The message went from ana to bruno, so carla's stream should carry nothing but keep-alive
    // comments, which next() passes over.
    EXPECT_FALSE(events.next(1500ms));
}

TEST_F(EventsSendTest, SendDeliversToLocalInboxesWithAnEvent)
{
    HttpClient carla = as("carla");
    HttpClient ana = as("ana");
    SseReader events(engine->port(), "/v1/events", carla.token);
    ASSERT_EQ(events.status(), 200);
    // Earlier tests may have left mail in both folders, so the checks below compare with these
    // starting totals.
    const int sentBefore = total(ana, "Sent");
    const int inboxBefore = total(carla, "INBOX");

    // One request covers several rules at once: an address in mixed case, an empty cc list, a
    // hidden recipient, accented text and an attachment in base64.
    const auto r = ana.post("/v1/send?mailbox=ana%40ostrel.test",
                            {{"to", {{{"name", "Carla Dias"}, {"email", "Carla@Ostrel.test"}}}},
                             {"cc", nlohmann::json::array()},
                             {"bcc", to("bruno@ostrel.test")},
                             {"subject", "Relatório"},
                             {"text", "Segue o relatório.\nAbraço"},
                             {"attachments", {{{"filename", "r.txt"}, {"content_type", "text/plain"}, {"data", "b2zDoQ=="}}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.json()["message_id"].get<std::string>().empty());

    const auto event = events.next(5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "mailbox");
    EXPECT_EQ(nlohmann::json::parse(event->data)["folder"], "INBOX");

    EXPECT_EQ(total(ana, "Sent"), sentBefore + 1);
    EXPECT_EQ(total(carla, "INBOX"), inboxBefore + 1);
    // The newest message comes first, so this is the one just sent. Listing does not mark it as
    // seen; opening it below does.
    const auto row = carla.get("/v1/folders/INBOX/messages").json()["messages"][0];
    EXPECT_EQ(row["subject"], "Relatório");
    EXPECT_EQ(row["seen"], false);
    const auto m = carla.get("/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<int>())).json();
    EXPECT_EQ(m["from"][0]["email"], "ana@ostrel.test");
    EXPECT_EQ(m["to"][0]["name"], "Carla Dias");
    EXPECT_NE(m["text"].get<std::string>().find("Segue o relatório."), std::string::npos);
    ASSERT_EQ(m["attachments"].size(), 1u);
    const auto bytes = carla.get("/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<int>()) + "/attachments/0");
    // The attachment is served as decoded bytes, not as the base64 that was posted: "ol" and then
    // the two UTF-8 bytes of "á".
    EXPECT_EQ(bytes.body, "ol\xC3\xA1");

    // The Bcc recipient got it, but the delivered copies do not name him.
    HttpClient bruno = as("bruno");
    // Bruno's inbox is shared with other tests, so the page is searched for the subject instead of
    // trusting the first row.
    bool found = false;
    const auto brunoPage = bruno.get("/v1/folders/INBOX/messages").json();
    for (const auto &msg : brunoPage["messages"])
        found = found || msg["subject"] == "Relatório";
    EXPECT_TRUE(found);
    // Searching the whole response text covers every field, so the hidden address cannot slip
    // through in one that is not checked by name.
    EXPECT_EQ(carla.get("/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<int>())).body.find("bruno@"), std::string::npos);

    // Contacts now know the recipient, found without accents or case.
    const auto contacts = ana.get("/v1/contacts?q=CARLA%20DI&limit=5").json();
    ASSERT_EQ(contacts["items"].size(), 1u);
    EXPECT_EQ(contacts["items"][0]["nome"], "Carla Dias");
    EXPECT_EQ(contacts["items"][0]["emails"], nlohmann::json({"carla@ostrel.test"}));
    EXPECT_TRUE(contacts["items"][0]["id"].is_string());
}

TEST_F(EventsSendTest, UndeliverableRecipientRefusesTheWholeMessage)
{
    HttpClient ana = as("ana");
    HttpClient carla = as("carla");
    const int sentBefore = total(ana, "Sent");
    const int inboxBefore = total(carla, "INBOX");
    // The reachable recipient comes first on purpose: an engine that delivered while going through
    // the list would already have put a copy in carla's inbox before meeting the second address.
    const auto r = ana.post("/v1/send", {{"to", {{{"name", ""}, {"email", "carla@ostrel.test"}}, {{"name", "X"}, {"email", "alguem@longe.example"}}}},
                                         {"subject", "Para dois"},
                                         {"text", "x"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_NE(r.error().find("alguem@longe.example"), std::string::npos) << r.error();
    EXPECT_EQ(total(ana, "Sent"), sentBefore);
    EXPECT_EQ(total(carla, "INBOX"), inboxBefore);
}

TEST_F(EventsSendTest, BadSendRequestsAre400)
{
    HttpClient ana = as("ana");
    EXPECT_EQ(ana.post("/v1/send", {{"to", nlohmann::json::array()}, {"subject", "x"}, {"text", "x"}}).status, 400);
    EXPECT_EQ(ana.post("/v1/send", {{"to", to("não é endereço")}, {"subject", "x"}, {"text", "x"}}).status, 400);
    // Here "to" is a bare string, though a valid address. Only a list of recipients is accepted.
    EXPECT_EQ(ana.post("/v1/send", {{"to", "carla@ostrel.test"}, {"subject", "x"}}).status, 400);
    EXPECT_EQ(ana.post("/v1/send", {{"to", to("carla@ostrel.test")}, {"subject", 3}}).status, 400);
    EXPECT_EQ(ana.post("/v1/send", {{"to", to("carla@ostrel.test")}, {"attachments", {{{"filename", "a"}, {"data", "###"}}}}}).status, 400);
    // The request is well formed but the message it answers does not exist, hence 404 and not 400.
    EXPECT_EQ(ana.post("/v1/send", {{"to", to("carla@ostrel.test")}, {"reply_to", {{"folder", "INBOX"}, {"uid", 99999}}}}).status, 404);
    // Ana's token is valid, but the mailbox named in the query is carla's.
    EXPECT_EQ(ana.post("/v1/send?mailbox=carla%40ostrel.test", {{"to", to("carla@ostrel.test")}}).status, 403);
}

// Large attachments' base64 is decoded before the JSON parse when it is plain, and by the
// parser otherwise: whatever shape the JSON takes, the bytes arrive whole and in order, and what
// is not base64 is still a 400.
TEST_F(EventsSendTest, LargeAttachmentsArriveWholeWhateverShapeTheirJsonTakes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Packs three bytes into 24 bits and writes them as four 6-bit characters. Bytes past the end
    // count as zero and their characters become "=". The 100000 bytes below are 33333 full groups
    // and one byte over, so their text is 133336 characters long and ends in "==".
    const auto base64 = [](const std::string &bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const auto byte = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
            const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
            out += kAlphabet[v >> 18 & 63];
            out += kAlphabet[v >> 12 & 63];
            out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
            out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        }
        return out;
    };
    std::string big(100000, '\0');
    // Each block of 256 bytes is the previous one with one added: byte 0 is 0 and byte 256 is 1. A
    // neighbouring block lost, doubled or swapped while decoding therefore shows up in the
    // comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    const std::string bigText = base64(big);
    std::string escaped; // the same base64 with every "/" written "\/", as some JSON writers do
    for (const char c : bigText)
        escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    const std::string small = "pequeno";
    // dataJson goes in as raw JSON, so a caller adds the quotes itself. This is what lets a case
    // pass a number instead of a string.
    const auto part = [](const std::string &name, const std::string &dataJson) {
        return R"({"filename":")" + name + R"(","content_type":"application/octet-stream","data":)" + dataJson + "}";
    };
    struct Case
    {
        const char *name;
        std::string attachments; // the JSON list
        std::vector<std::string> expected; // empty: a 400
    };
    // The first five cases must arrive intact and the last four be refused. For the loose bits:
    // the final group holds a single byte, so its second character may only use its top two bits.
    // "B" stands for 1, which sets a bit below those, and the text is refused although its length
    // and padding look right. The cuts at 4000 and 5000 are multiples of four, so the stray
    // characters begin a group.
    const Case cases[] = {
        {"plain", "[" + part("a.bin", '"' + bigText + '"') + "]", {big}},
        {"escaped", "[" + part("a.bin", '"' + escaped + '"') + "]", {big}},
        {"small then large, spaced", "[ " + part("p.txt", '"' + base64(small) + '"') + " ,\n " + part("a.bin", '"' + bigText + '"') + " ]",
         {small, big}},
        {"large twice", "[" + part("a.bin", '"' + bigText + '"') + "," + part("b.bin", '"' + bigText + '"') + "]", {big, big}},
        // More JSON around the attachment than the attachment itself: it is decoded into a buffer
        // of its own instead of inside the body.
        {"more text than attachment",
         std::string("[") + R"({"filename":"a.bin","content_type":"application/octet-stream","nota":")" + std::string(200000, 'n')
             + R"(","data":")" + bigText + "\"}]",
         {big}},
        {"loose bits before the padding", "[" + part("a.bin", '"' + bigText.substr(0, bigText.size() - 3) + "B==\"") + "]", {}},
        {"padding inside", "[" + part("a.bin", '"' + bigText.substr(0, 4000) + "==" + bigText.substr(4000) + '"') + "]", {}},
        {"not base64", "[" + part("a.bin", '"' + bigText.substr(0, 5000) + "#" + bigText.substr(5000) + '"') + "]", {}},
        {"a number", "[" + part("a.bin", "0") + "]", {}},
    };
    HttpClient ana = as("ana");
    HttpClient carla = as("carla");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name makes each subject unique, so the search below can find exactly one
        // message even though the cases share an inbox.
        const std::string subject = std::string("Anexo grande ") + c.name;
        // Joined by hand because building it as a JSON value and dumping it would normalise the
        // spacing and the "\/" escapes that the cases are about.
        const std::string body = R"({"to":[{"email":"carla@ostrel.test"}],"subject":")" + subject
            + R"(","text":"Segue.","attachments":)" + c.attachments + "}";
        const HttpResult r = ana.request("POST", "/v1/send", body);
        if (c.expected.empty()) {
            EXPECT_EQ(r.status, 400) << r.body;
            continue;
        }
        ASSERT_EQ(r.status, 200) << r.body;
        // The search text holds a colon, quotes and spaces, so it is encoded before it goes into
        // the query.
        const auto page = carla.get("/v1/folders/INBOX/messages?q=" + HttpClient::encode("assunto:\"" + subject + "\"")).json();
        // Has to stop the test on failure, since row 0 is used right after.
        ASSERT_EQ(page["messages"].size(), 1u);
        const std::string path = "/v1/folders/INBOX/messages/" + std::to_string(page["messages"][0]["uid"].get<int>());
        ASSERT_EQ(carla.get(path).json()["attachments"].size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(carla.get(path + "/attachments/" + std::to_string(i)).body, c.expected[i]) << i;
    }
}

TEST_F(EventsSendTest, RepliesThreadAndForwardsCarryTheAttachments)
{
    HttpClient ana = as("ana");
    HttpClient bruno = as("bruno");
    ASSERT_EQ(ana.post("/v1/send", {{"to", to("bruno@ostrel.test")},
                                    {"subject", "Planilha"},
                                    {"text", "Em anexo."},
                                    {"attachments", {{{"filename", "dados.csv"}, {"content_type", "text/csv"}, {"data", "YSxiCjEsMgo="}}}}})
                  .status,
              200);
    const auto original = bruno.get("/v1/folders/INBOX/messages?q=Planilha").json()["messages"][0];
    const int uid = original["uid"];
    const std::string originalRaw = rawOf("Planilha");
    const auto idAt = originalRaw.find("Message-Id: <");
    ASSERT_NE(idAt, std::string::npos) << originalRaw;
    // "Message-Id: " is 12 characters long, so the id starts at its "<". The length runs up to and
    // including ">": with the header at 0 and "<a@b>" after it, ">" is at 16 and 16 - 11 gives 5
    // characters. The brackets are kept because the reply's headers are compared with them.
    const std::string originalId = originalRaw.substr(idAt + 12, originalRaw.find('>', idAt) - idAt - 11);

    ASSERT_EQ(bruno.post("/v1/send", {{"to", to("ana@ostrel.test")},
                                      {"subject", "Re: Planilha"},
                                      {"text", "Obrigado!"},
                                      {"reply_to", {{"folder", "INBOX"}, {"uid", uid}}}})
                  .status,
              200);
    const std::string reply = rawOf("Re: Planilha");
    EXPECT_NE(reply.find("In-Reply-To: " + originalId), std::string::npos) << reply;
    // The original answered nothing itself, so the reply's References begins directly with the
    // original's id.
    EXPECT_NE(reply.find("References: " + originalId), std::string::npos) << reply;

    // The request has no "attachments" of its own. The file carla receives can only come from the
    // stored message named in "forward".
    ASSERT_EQ(bruno.post("/v1/send", {{"to", to("carla@ostrel.test")},
                                      {"subject", "Fwd: Planilha"},
                                      {"text", "Veja abaixo."},
                                      {"forward", {{"folder", "INBOX"}, {"uid", uid}}}})
                  .status,
              200);
    HttpClient carla = as("carla");
    const auto row = carla.get("/v1/folders/INBOX/messages?q=Fwd").json()["messages"][0];
    const auto m = carla.get("/v1/folders/INBOX/messages/" + std::to_string(row["uid"].get<int>())).json();
    ASSERT_EQ(m["attachments"].size(), 1u);
    EXPECT_EQ(m["attachments"][0]["filename"], "dados.csv");
}

TEST_F(EventsSendTest, ContactsHonourTheLimit)
{
    HttpClient ana = as("ana");
    // Writing to both here gives ana at least two contacts even when this test runs alone.
    for (const char *who : {"bruno", "carla"})
        ASSERT_EQ(ana.post("/v1/send", {{"to", to(std::string(who) + "@ostrel.test")}, {"subject", "oi"}, {"text", "x"}}).status, 200);
    // "ostrel" occurs in both addresses, so without the limit there would be at least two items.
    EXPECT_EQ(ana.get("/v1/contacts?q=ostrel&limit=1").json()["items"].size(), 1u);
    // An empty query matches everyone. Only a lower bound is checked, since other tests may add
    // contacts.
    EXPECT_GE(ana.get("/v1/contacts?q=&limit=20").json()["items"].size(), 2u);
    // A search without matches is still a normal answer with an empty list, whereas a limit that
    // is not a number is refused.
    EXPECT_EQ(ana.get("/v1/contacts?q=zzzz").json()["items"].size(), 0u);
    EXPECT_EQ(ana.get("/v1/contacts?limit=abc").status, 400);
}

} // namespace
