/*
 * Drives the real mail repository and HTTP engine against a scripted server, checking both what
 * goes over the wire and how answers are decoded. The table-driven test turns an operation number
 * into one repository call through a coroutine, then compares the single recorded request with the
 * expected method, path, query and body. The remaining tests script answers by route, or hold one
 * back, and look at the decoded value or the exception. Server and HTTP engine are rebuilt around
 * each test run, and the engine needs the server's address, so the server has to start first.
 */
#include "support/await_task.h"
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "support/scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using ostrel::test::awaitTask;

namespace {

// The plus sign matters: this address travels as a query value, and the comparison fails if it
// comes back as a space.
const QString kMailbox = QStringLiteral("ana+casa@x.com");
// The slash belongs to the folder name, so it must not split the URL path into two segments.
const QString kOddFolder = QStringLiteral("Clientes/São Paulo 2024");
// Slash becomes %2F, ã becomes its two UTF-8 bytes %C3%A3, and each space becomes %20, so the tail
// %202024 is a space followed by 2024.
const QByteArray kOddFolderEncoded = "Clientes%2FS%C3%A3o%20Paulo%202024";

// Test rows carry these values as plain int and perform() casts them back. A new operation needs
// an enumerator here, a case in perform() and a row in requests_data(); with no case, perform()
// ends without sending anything and the request count check fails.
enum Op {
    Folders,
    MessagesTab,
    MessagesSearch,
    MessageNoImages,
    MessageImages,
    AttachmentBytes,
    ActionUids,
    ActionMove,
    AllSearch,
    AllMoveTab,
    Tabs,
    SaveTabs,
    MoveSender,
    ForgetSender,
    TrustImages,
};

// Braced lists stay outside the coroutine below (g++ 12 cannot keep them in a coroutine frame).
QList<qint64> uids(qint64 a, std::optional<qint64> b = std::nullopt)
{
    // Braces make a one-element list holding a, so uids(7) gives [7]; parentheses would ask for
    // seven elements instead.
    QList<qint64> list{a};
    if (b)
        list.append(*b);
    return list;
}

// One built-in tab and one whose id starts with "new:", so the saved body shows how the two are
// written differently.
QList<MailCategory> tabsToSave()
{
    return {MailCategory::builtins().at(0),
            MailCategory{"new:1", "Clientes", "work", QString("0xFF00AA00")}};
}

// The coroutine keeps only a reference to the repository, so the caller has to hold it until the
// task has finished; requests() does so with a local. Results are dropped because just the
// outgoing request is of interest.
QCoro::Task<void> perform(MailRepository &repo, int op)
{
    // Expected queries and bodies spell this tab as "promotions", so they depend on the order of
    // the built-in list.
    const MailCategory promotions = MailCategory::builtins().at(1);
    switch (Op(op)) {
    case Folders:
        co_await repo.folders();
        break;
    case MessagesTab:
        co_await repo.messages(QString("INBOX"), promotions, 2, 50);
        break;
    case MessagesSearch:
        // The space and the accented letter in the search text exercise query encoding together
        // with the encoded folder in the path.
        co_await repo.messages(kOddFolder, std::nullopt, 1, 50, QString("from:ana é"));
        break;
    case MessageNoImages:
        co_await repo.message(QString("INBOX"), 42, false);
        break;
    case MessageImages:
        co_await repo.message(kOddFolder, 42, true);
        break;
    case AttachmentBytes:
        co_await repo.attachment(QString("INBOX"), 42, 3);
        break;
    case ActionUids:
        co_await repo.applyAction(QString("INBOX"), uids(7, 9), MailAction::read);
        break;
    case ActionMove:
        // Both folder names contain a slash, but the source goes into the path and is
        // percent-encoded, while the target goes into the JSON body unchanged.
        co_await repo.applyAction(kOddFolder, uids(7), MailAction::move, QString("Arquivo/2024"));
        break;
    case AllSearch:
        co_await repo.applyAll(QString("INBOX"), MailAction::trash, std::nullopt,
                               QString("boleto"));
        break;
    case AllMoveTab:
        // The skipped fourth argument is the search text; the target folder comes after it, so a
        // nullopt has to hold its place.
        co_await repo.applyAll(QString("INBOX"), MailAction::move, promotions, std::nullopt,
                               QString("Ofertas"));
        break;
    case Tabs:
        co_await repo.tabs();
        break;
    case SaveTabs:
        co_await repo.saveTabs(tabsToSave());
        break;
    case MoveSender:
        co_await repo.moveSenderToCategory(QString("  Loja@Exemplo.COM "), promotions);
        break;
    case ForgetSender:
        co_await repo.forgetSender(QString("Loja@Exemplo.com"));
        break;
    case TrustImages:
        // A leading space and capitals again, since trusting images has to normalise the sender
        // just as the tab rules do.
        co_await repo.trustImages(QString(" News@X.com"));
        break;
    }
}

using Items = QList<std::pair<QString, QString>>;

} // namespace


class MailRepositoryTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedServer> server;
    // Built on the server's address and destroyed before the server in cleanup().
    std::unique_ptr<EngineHttp> http;

    // Builds a repository over the shared HTTP engine; nullopt stands for a data source without a
    // mailbox selector. Only a raw pointer to the engine is handed over, so the result must be
    // gone before cleanup(), which holds while tests keep it in a local.
    std::unique_ptr<MailRepositoryImpl> repository(std::optional<QString> mailbox)
    {
        return std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(http.get(), mailbox));
    }

private slots:
    // Qt Test calls this before every data row as well, so recorded requests start from none each
    // time and requests() can insist on exactly one.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
    }

    void cleanup()
    {
        http.reset();
        server.reset();
    }

    void requests_data()
    {
        QTest::addColumn<int>("op");
        // Decides whether the repository is given kMailbox or no mailbox at all.
        QTest::addColumn<bool>("selector");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        // An ordered list of pairs, not a map, so the order of the query parameters is part of
        // what is checked.
        QTest::addColumn<Items>("query");
        QTest::addColumn<QByteArray>("body");
        const Items mailbox{{"mailbox", kMailbox}};
        const QByteArray inboxActions = "/v1/folders/INBOX/messages/actions";

        QTest::newRow("folders") << int(Folders) << true << QByteArray("GET") << QByteArray("/v1/folders")
                                 << mailbox << QByteArray();
        QTest::newRow("folders without selector") << int(Folders) << false << QByteArray("GET")
                                                  << QByteArray("/v1/folders") << Items{} << QByteArray();
        // The mailbox parameter comes last, after paging and category. The row "messages without
        // selector" repeats this call and expects the same items minus that one.
        QTest::newRow("messages of a tab")
            << int(MessagesTab) << true << QByteArray("GET") << QByteArray("/v1/folders/INBOX/messages")
            << Items{{"page", "2"}, {"page_size", "50"}, {"category", "promotions"}, {"mailbox", kMailbox}}
            << QByteArray();
        QTest::newRow("search in an odd folder")
            << int(MessagesSearch) << true << QByteArray("GET")
            << QByteArray("/v1/folders/" + kOddFolderEncoded + "/messages")
            << Items{{"page", "1"}, {"page_size", "50"}, {"q", "from:ana é"}, {"mailbox", kMailbox}}
            << QByteArray();
        QTest::newRow("messages without selector")
            << int(MessagesTab) << false << QByteArray("GET") << QByteArray("/v1/folders/INBOX/messages")
            << Items{{"page", "2"}, {"page_size", "50"}, {"category", "promotions"}} << QByteArray();
        QTest::newRow("message without images")
            << int(MessageNoImages) << true << QByteArray("GET")
            << QByteArray("/v1/folders/INBOX/messages/42") << mailbox << QByteArray();
        // Images are requested with an extra images=1 parameter; the row without images expects
        // the parameter to be absent rather than set to 0.
        QTest::newRow("message with images")
            << int(MessageImages) << true << QByteArray("GET")
            << QByteArray("/v1/folders/" + kOddFolderEncoded + "/messages/42")
            << Items{{"images", "1"}, {"mailbox", kMailbox}} << QByteArray();
        QTest::newRow("attachment") << int(AttachmentBytes) << true << QByteArray("GET")
                                    << QByteArray("/v1/folders/INBOX/messages/42/attachments/3")
                                    << mailbox << QByteArray();
        QTest::newRow("action on uids") << int(ActionUids) << true << QByteArray("POST") << inboxActions
                                        << mailbox << QByteArray(R"({"action":"read","uids":[7,9]})");
        QTest::newRow("move uids")
            << int(ActionMove) << true << QByteArray("POST")
            << QByteArray("/v1/folders/" + kOddFolderEncoded + "/messages/actions") << mailbox
            << QByteArray(R"({"action":"move","uids":[7],"to":"Arquivo/2024"})");
        QTest::newRow("whole search") << int(AllSearch) << true << QByteArray("POST") << inboxActions
                                      << mailbox
                                      << QByteArray(R"({"action":"trash","all":true,"q":"boleto"})");
        // Acting on a whole tab sends "all" and the category in place of a uid list. With no
        // selector, the query must be empty.
        QTest::newRow("move whole tab")
            << int(AllMoveTab) << false << QByteArray("POST") << inboxActions << Items{}
            << QByteArray(R"({"action":"move","to":"Ofertas","all":true,"category":"promotions"})");
        QTest::newRow("tabs") << int(Tabs) << true << QByteArray("GET") << QByteArray("/v1/me/tabs")
                              << mailbox << QByteArray();
        // The second tab was given the id new:1, yet its expected entry has no id. The first has
        // no color key, so an unset color is left out rather than sent as null.
        QTest::newRow("save tabs")
            << int(SaveTabs) << true << QByteArray("PUT") << QByteArray("/v1/me/tabs") << mailbox
            << QByteArray(R"({"tabs":[{"id":"primary","name":"Principal","icon":"inbox","hidden":false},)"
                          R"({"name":"Clientes","icon":"work","color":"0xFF00AA00","hidden":false}]})");
        // Sender rules carry the mailbox inside the body, so the query stays empty even though a
        // selector is set.
        QTest::newRow("sender to a tab")
            << int(MoveSender) << true << QByteArray("PUT") << QByteArray("/v1/me/rules") << Items{}
            << QByteArray(R"({"sender":"loja@exemplo.com","category":"promotions","mailbox":"ana+casa@x.com"})");
        QTest::newRow("forget sender")
            << int(ForgetSender) << true << QByteArray("PUT") << QByteArray("/v1/me/rules") << Items{}
            << QByteArray(R"({"sender":"loja@exemplo.com","category":"","mailbox":"ana+casa@x.com"})");
        // Without a selector the mailbox key is missing from the body altogether.
        QTest::newRow("forget sender without selector")
            << int(ForgetSender) << false << QByteArray("PUT") << QByteArray("/v1/me/rules") << Items{}
            << QByteArray(R"({"sender":"loja@exemplo.com","category":""})");
        QTest::newRow("trust images")
            << int(TrustImages) << true << QByteArray("PUT") << QByteArray("/v1/me/images") << Items{}
            << QByteArray(R"({"sender":"news@x.com","allow":true,"mailbox":"ana+casa@x.com"})");
    }
    // Runs once per row: script the route, perform the operation, then inspect what the server
    // recorded.
    void requests()
    {
        QFETCH(int, op);
        QFETCH(bool, selector);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        // The alias is needed here: the comma inside std::pair would otherwise split the macro's
        // arguments.
        QFETCH(Items, query);
        QFETCH(QByteArray, body);
        const bool isMessage = op == MessageNoImages || op == MessageImages;
        // The answer has to decode, or awaiting the task would throw before the request is
        // checked. Message operations get an object with a uid; an empty object is enough for the
        // others.
        server->route(method, path, ScriptedResponse::json(isMessage ? R"({"uid":42})" : "{}"));
        auto repo = repository(selector ? std::optional<QString>(kMailbox) : std::nullopt);
        awaitTask(perform(*repo, op));

        // Guards the call to first() below and shows that one operation costs one round trip.
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest request = server->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.queryItems(), query);
        // Checked on the raw bytes because fromJson() gives an empty object for missing and
        // malformed text alike, which would hide an unexpected body.
        if (body.isEmpty()) {
            QVERIFY(request.body.isEmpty());
        } else {
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
            // Compared as parsed objects, so key order and spacing do not matter, while a missing
            // or extra key still fails.
            QCOMPARE(QJsonDocument::fromJson(request.body).object(), QJsonDocument::fromJson(body).object());
        }
    }

    // Covers the way back: scripted JSON or bytes in, domain values out, including the defaults
    // filled in for keys the server leaves out.
    void decodesAnswers()
    {
        server->route("GET", "/v1/folders", ScriptedResponse::json(R"({"folders":[
            {"name":"INBOX","role":"inbox","unseen":2},{"name":"INBOX.Clientes"}]})"));
        server->route("GET", "/v1/folders/INBOX/messages",
                      ScriptedResponse::json(R"({"total":1,"messages":[{"uid":5,"subject":"Oi"}]})"));
        server->route("GET", "/v1/folders/INBOX/messages/5",
                      ScriptedResponse::json(R"({"uid":5,"text":"corpo"})"));
        // The explicit length of 6 is needed because the data begins with a zero byte, where a
        // plain C string would end. The P ends the \xff escape, as it is no hex digit.
        server->route("GET", "/v1/folders/INBOX/messages/5/attachments/0",
                      ScriptedResponse{200, {}, QByteArray("\x00\x01\xffPDF", 6)});
        // A fractional count checks the conversion: 12.8 must come out as 12, cut rather than
        // rounded to 13.
        server->route("POST", "/v1/folders/INBOX/messages/actions", ScriptedResponse::json(R"({"count":12.8})"));
        server->route("PUT", "/v1/me/tabs", ScriptedResponse::json(
                                                R"({"tabs":[{"id":"c1","name":"Clientes"}],"rules":[]})"));
        auto repo = repository(kMailbox);

        // The second folder has neither role nor counts in the JSON, so it has to fall back to the
        // role `other` and zero counts.
        QCOMPARE(awaitTask(repo->folders()),
                 (QList<Folder>{{"INBOX", FolderRole::inbox, 0, 2}, {"INBOX.Clientes", FolderRole::other}}));
        const PagedMessages page = awaitTask(repo->messages(QStringLiteral("INBOX")));
        QCOMPARE(page.total, qint64(1));
        QCOMPARE(page.messages.value(0).subject, QStringLiteral("Oi"));
        // No paging was passed above, so page 1 and size 50 are the defaults of messages().
        QCOMPARE(server->requests().last().queryItems(),
                 (Items{{"page", "1"}, {"page_size", "50"}, {"mailbox", kMailbox}}));
        QCOMPARE(awaitTask(repo->message(QStringLiteral("INBOX"), 5)).text, QStringLiteral("corpo"));
        QCOMPARE(awaitTask(repo->attachment(QStringLiteral("INBOX"), 5, 0)), QByteArray("\x00\x01\xffPDF", 6));
        QCOMPARE(awaitTask(repo->applyAll(QStringLiteral("INBOX"), MailAction::read)), qint64(12));
        // The result is taken from the answer, not from the empty list that was passed in. Missing
        // icon, color and hidden become "label", nullopt and false.
        QCOMPARE(awaitTask(repo->saveTabs({})).tabs,
                 (QList<MailCategory>{{"c1", "Clientes", "label", std::nullopt, false}}));
    }

    // Nothing to decode is not an error: an empty body or a missing key turns into an empty list,
    // a zero count or a default configuration.
    void emptyAnswers()
    {
        server->route("GET", "/v1/folders", ScriptedResponse::empty(200));
        server->route("POST", "/v1/folders/INBOX/messages/actions", ScriptedResponse::empty(204));
        server->route("GET", "/v1/me/tabs", ScriptedResponse::json("{}"));
        auto repo = repository(std::nullopt);
        QVERIFY(awaitTask(repo->folders()).isEmpty());
        QCOMPARE(awaitTask(repo->applyAll(QStringLiteral("INBOX"), MailAction::archive)), qint64(0));
        QCOMPARE(awaitTask(repo->tabs()), TabsConfig{});
    }

    // Separates two kinds of failure: an error reported by the server arrives as a Failure with
    // its text and code, while a successful answer of the wrong shape raises ProtocolError.
    void failuresAndMalformedAnswers()
    {
        server->route("GET", "/v1/folders/INBOX/messages/1",
                      ScriptedResponse::json(R"({"error":"Senha da caixa expirou.","code":"mailbox_password"})", 409));
        // The folder entry lacks its name, which has no fallback, unlike the role.
        server->route("GET", "/v1/folders", ScriptedResponse::json(R"({"folders":[{"role":"inbox"}]})"));
        // An object where a list belongs is rejected, although a missing "tabs" key is accepted in
        // emptyAnswers().
        server->route("GET", "/v1/me/tabs", ScriptedResponse::json(R"({"tabs":{}})"));
        auto repo = repository(kMailbox);
        try {
            awaitTask(repo->message(QStringLiteral("INBOX"), 1));
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Senha da caixa expirou."));
            QCOMPARE(failure.code(), std::optional<QString>("mailbox_password"));
            // Status 409 must not count as unauthorized, even though the code speaks of a
            // password.
            QVERIFY(!failure.unauthorized());
        }
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(repo->folders()));
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(repo->tabs()));
    }

    // The repository may be dropped (its mailbox screen closed) while a request is under way;
    // the late answer must not touch it.
    void repositoryGoneWhileRequestRuns()
    {
        std::optional<Exchange> held;
        // Keeping a copy of the exchange and not responding leaves the request open until the test
        // decides to answer.
        server->setHandler([&held](const Exchange &exchange) { held = exchange; });
        auto repo = repository(kMailbox);
        QCoro::Task<QList<Folder>> pending = repo->folders();
        // Runs the event loop until the request has reached the server; resetting earlier would
        // not test a request that is under way.
        QTRY_VERIFY(held.has_value());
        repo.reset();
        held->respond(ScriptedResponse::json(R"({"folders":[{"name":"INBOX","role":"inbox"}]})"));
        // The task outlives the repository and still delivers the decoded folders.
        QCOMPARE(awaitTask(std::move(pending)), (QList<Folder>{{"INBOX", FolderRole::inbox}}));
    }
};

// Sockets and coroutines need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(MailRepositoryTest)
#include "test_mail_repository.moc"
