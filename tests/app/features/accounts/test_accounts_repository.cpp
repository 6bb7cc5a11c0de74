/*
 * Runs the accounts repository against a scripted HTTP server and checks both directions: the
 * request a call puts on the wire and what its caller gets back. The fixture builds server, client
 * and repository afresh for each row, and the table supplies calls as stored functions that one
 * test body awaits in turn. The other tests cover a refusal by the service, a server that is gone
 * and an answer of the wrong shape: the first two must surface as Failure, the last as
 * ProtocolError.
 */
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "support/scripted_server.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// One answer serves every row of the table; requests() compares its address and the first
// mailbox's provider, so change them together.
const QByteArray kAccount = R"({"email":"ana@ostrel.app","spaces":[{"id":"s1","name":"Casa",
    "mailboxes":[{"email":"ana@gmail.com","primary":true,"provider":"gmail"}]}]})";

using Call = std::function<QCoro::Task<OstrelAccount>(AccountsRepository &)>;

} // namespace

// QTest keeps column values in QVariant, so this type must be declared as a metatype, at global
// scope, before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Call)

class AccountsRepositoryTest : public QObject
{
    Q_OBJECT

private:
    // Declared in order of dependence: the client takes the server's address and the repository is
    // built on the client.
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;
    std::unique_ptr<AccountsRepositoryImpl> repository;

private slots:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        // A failed QVERIFY returns from init(), so no client is built on the address of a server
        // that did not start.
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
        repository = std::make_unique<AccountsRepositoryImpl>(AccountsRemoteDataSource(*http));
    }

    void cleanup()
    {
        // Users go before what they use: the repository's data source was built on *http.
        repository.reset();
        http.reset();
        server.reset();
    }

    void requests_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body"); // compact JSON; empty: no body at all

        QTest::newRow("me") << Call([](AccountsRepository &r) { return r.me(); })
                            << QByteArray("GET") << QByteArray("/v1/me") << QByteArray();
        // Bodies are compared byte for byte, so the expected keys stand in alphabetical order
        // (color, icon, name) although the call passes the name first.
        QTest::newRow("createSpace trims the name")
            << Call([](AccountsRepository &r) { return r.createSpace("  Trabalho \n", "#112233", "work"); })
            << QByteArray("POST") << QByteArray("/v1/me/spaces")
            << QByteArray("{\"color\":\"#112233\",\"icon\":\"work\",\"name\":\"Trabalho\"}");
        // An unencoded slash would add a path segment and a bare question mark would start a
        // query, so "a/b c?" must arrive as "a%2Fb%20c%3F".
        QTest::newRow("updateSpace encodes the id")
            << Call([](AccountsRepository &r) { return r.updateSpace("a/b c?", " Casa ", "#000000", "home"); })
            << QByteArray("PATCH") << QByteArray("/v1/me/spaces/a%2Fb%20c%3F")
            << QByteArray("{\"color\":\"#000000\",\"icon\":\"home\",\"name\":\"Casa\"}");
        QTest::newRow("setNotify")
            << Call([](AccountsRepository &r) {
                   // Days {2, 1} go out sorted as [1,2], and minutes since midnight become clock
                   // times: 540 / 60 gives "09:00" and 1020 / 60 gives "17:00".
                   return r.setNotify("s1", NotifySettings{NotifyMode::schedule, {2, 1}, 540, 1020, false, true});
               })
            << QByteArray("PATCH") << QByteArray("/v1/me/spaces/s1")
            << QByteArray(R"({"notify":{"days":[1,2],"end":"17:00","mode":"schedule","silent":true,"start":"09:00","tabs":"all"}})");
        QTest::newRow("deleteSpace")
            << Call([](AccountsRepository &r) { return r.deleteSpace("s#1"); })
            << QByteArray("DELETE") << QByteArray("/v1/me/spaces/s%231") << QByteArray();
        // Only the address is normalised; the spaces around and inside the password are part of it
        // and must survive.
        QTest::newRow("linkMailbox trims and lower-cases the address")
            << Call([](AccountsRepository &r) {
                   return r.linkMailbox("  Ana.Souza@GMail.com ", " pa ss ", "gmail", "s1");
               })
            << QByteArray("POST") << QByteArray("/v1/me/mailboxes")
            << QByteArray(R"({"email":"ana.souza@gmail.com","password":" pa ss ","provider":"gmail","space_id":"s1"})");
        // Here the address is a key in the path, so its leading space and capitals stay and are
        // merely encoded: space as %20, plus as %2B, at sign as %40.
        QTest::newRow("updateMailboxPassword keeps the address as given")
            << Call([](AccountsRepository &r) { return r.updateMailboxPassword(" Ana+x@GMail.com", "nova"); })
            << QByteArray("PATCH") << QByteArray("/v1/me/mailboxes/%20Ana%2Bx%40GMail.com")
            << QByteArray(R"({"password":"nova"})");
        QTest::newRow("moveMailbox")
            << Call([](AccountsRepository &r) { return r.moveMailbox("ana@gmail.com", "s2"); })
            << QByteArray("PATCH") << QByteArray("/v1/me/mailboxes/ana%40gmail.com")
            << QByteArray(R"({"space_id":"s2"})");
        QTest::newRow("unlinkMailbox")
            << Call([](AccountsRepository &r) { return r.unlinkMailbox("a/b@c.com"); })
            << QByteArray("DELETE") << QByteArray("/v1/me/mailboxes/a%2Fb%40c.com") << QByteArray();
    }
    void requests()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        server->route(method, path, ScriptedResponse::json(kAccount));
        // The token is set on the client, not passed through the repository; the authorization
        // check below shows that it reaches the header.
        http->setAccessToken(QStringLiteral("tok"));

        const OstrelAccount account = awaitTask(call(*repository));

        // Every answer is the whole account, decoded.
        QCOMPARE(account.email, QStringLiteral("ana@ostrel.app"));
        // value(0) yields a default element when a list is empty, so a missing space or mailbox
        // fails the comparison instead of reading out of range.
        QCOMPARE(account.spaces.value(0).mailboxes.value(0).provider, QStringLiteral("gmail"));
        // Must precede first(), which needs a non-empty list.
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest request = server->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.rawQuery, QByteArray());
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.body, body);
        // A call without a body must not announce a content type either, so the expectation
        // follows from the body column.
        QCOMPARE(request.hasHeader("content-type"), !body.isEmpty());
    }

    void serviceRefusal()
    {
        server->route("POST", "/v1/me/mailboxes",
                      ScriptedResponse::json(R"({"error":"Senha do Gmail incorreta.","code":"auth"})", 422));
        try {
            awaitTask(repository->linkMailbox("a@gmail.com", "x", "gmail", "s1"));
            // Without this, a call that returned normally would let the test pass.
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Senha do Gmail incorreta."));
            QCOMPARE(failure.code(), std::optional<QString>(QStringLiteral("auth")));
            QVERIFY(!failure.unauthorized());
        }
    }

    void noConnection()
    {
        // The address is copied out while the server still exists, since the next line destroys
        // it.
        const QUrl unreachable = server->baseUrl();
        server.reset(); // nothing listens there any more
        EngineHttp offline(unreachable);
        // The braces matter: with round brackets this would declare a function with a parameter
        // named offline.
        AccountsRepositoryImpl offlineRepository{AccountsRemoteDataSource(offline)};
        try {
            awaitTask(offlineRepository.me());
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), texts::noConnection);
        }
        server = std::make_unique<ScriptedServer>(); // for cleanup
    }

    void malformedAnswerIsNotAFailure()
    {
        // Valid JSON of the wrong shape: the space has no id and the account has no email.
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"spaces":[{"name":"sem id"}]})"));
        bool protocolError = false;
        try {
            awaitTask(repository->me());
        } catch (const ProtocolError &) {
            protocolError = true;
        } catch (const Failure &) {
            QFAIL("a malformed answer became a Failure");
        }
        // Checked after the try block, so that a call that throws nothing fails as well.
        QVERIFY(protocolError);
    }
};

QTEST_GUILESS_MAIN(AccountsRepositoryTest)
#include "test_accounts_repository.moc"
