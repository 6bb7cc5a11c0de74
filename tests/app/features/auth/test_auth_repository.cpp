/*
 * Runs AuthRepositoryImpl over a real EngineHttp against a scripted HTTP server, with an in-memory
 * store in place of the keyring. Tests preset answers and stored tokens, call the repository or
 * the client, then compare what the server recorded, what the store holds and which access token
 * the client has. Renewal is reached in two ways: directly through restore(), or through a 401 on
 * an ordinary request, which the client hands to the handler the repository installed. The store
 * outlives the client and the repository, so rebuilding those two over it stands for a new run of
 * the app.
 */
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "memory_vault.h"
#include "support/scripted_server.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QByteArray kLogin = "/v1/auth/login";
const QByteArray kRefresh = "/v1/auth/refresh";
const QByteArray kLogout = "/v1/auth/logout";

// Runs the task to its end and hands back a copy of the Failure it threw, or nullopt when it
// finished normally. An exception of another type passes through to the test.
template<typename T>
std::optional<Failure> failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

// True only when the task ends in a ProtocolError. Finishing normally gives false, so a malformed
// answer that was accepted fails the check.
template<typename T>
bool throwsProtocolError(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const ProtocolError &) {
        return true;
    }
    return false;
}

} // namespace

class AuthRepositoryTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;
    // Shared with the vault inside the repository, so a test can preset a token, make reads or
    // writes fail, and look at the result from outside. It survives restart().
    std::shared_ptr<MemoryVault::Store> store;
    // Keeps a handler installed on *http for as long as it lives, so it must be destroyed before
    // the client.
    std::unique_ptr<AuthRepositoryImpl> repository;

    // Starts a new run: a client with no access token and a repository with nothing in memory,
    // while server and store keep their state.
    void restart()
    {
        // The old repository goes first, because its destructor takes its handler off the client,
        // which must still exist then.
        repository.reset();
        http = std::make_unique<EngineHttp>(server->baseUrl());
        repository = std::make_unique<AuthRepositoryImpl>(*http, std::make_unique<MemoryVault>(store));
    }

private slots:
    // Qt Test calls this before each test function and each data row, so routes, recorded requests
    // and store counters start afresh every time.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        store = std::make_shared<MemoryVault::Store>();
        restart();
    }

    // Tears down in reverse order of dependence: the repository uses the client, and the client
    // talks to the server.
    void cleanup()
    {
        repository.reset();
        http.reset();
        server.reset();
    }

    // The handler is tied to the repository's lifetime. Left behind, it would let a later 401 call
    // into a destroyed object. The second reset in cleanup() finds a null pointer and does
    // nothing.
    void constructionInstallsRefreshAndDestructionRemovesIt()
    {
        QVERIFY(http->hasOnUnauthorized());
        repository.reset();
        QVERIFY(!http->hasOnUnauthorized());
    }

    void login()
    {
        server->route("POST", kLogin, ScriptedResponse::json(
            R"({"access_token":"acc-1","refresh_token":"ref-1","email":"ana@ostrel.app"})"));
        const QString email = awaitTask(repository->login(" Ana@Ostrel.app", " s3 nha "));
        QCOMPARE(email, QStringLiteral("ana@ostrel.app")); // the address the service returns
        // value(0) yields a default request when none arrived, so a missing call fails the
        // comparisons below rather than indexing past the end.
        const RecordedRequest request = server->requestsTo(kLogin).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The repository sends what it is given; trimming is the caller's.
        QCOMPARE(request.body, QByteArray(R"({"email":" Ana@Ostrel.app","password":" s3 nha "})"));
        QVERIFY(!request.hasHeader("authorization"));
        // The two tokens part ways here: the access token goes to the client only, the refresh
        // token to the store.
        QCOMPARE(http->accessToken(), std::optional<QString>("acc-1"));
        QCOMPARE(store->token, std::optional<QString>("ref-1"));

        // Later requests carry the new token.
        server->route("GET", "/v1/me", ScriptedResponse::json("{}"));
        awaitTask(http->getJson("/v1/me"));
        QCOMPARE(server->requestsTo("/v1/me").value(0).header("authorization"), QByteArray("Bearer acc-1"));
    }

    // An answer without a refresh token is valid, but leaves nothing to write. After restart() the
    // client has no access token and restore() finds the store empty, so it returns nullopt
    // without asking the service.
    void loginWithoutRefreshTokenLastsForThisRunOnly()
    {
        server->route("POST", kLogin, ScriptedResponse::json(R"({"access_token":"acc-1","email":"a@b.c"})"));
        QCOMPARE(awaitTask(repository->login("a@b.c", "x")), QStringLiteral("a@b.c"));
        QCOMPARE(http->accessToken(), std::optional<QString>("acc-1"));
        QCOMPARE(store->writes, 0);

        restart();
        QCOMPARE(awaitTask(repository->restore()), std::nullopt);
        QVERIFY(server->requestsTo(kRefresh).isEmpty());
    }

    // The 401 of the sign-in itself must not start a renewal, even though a stored token is there
    // to renew with. The failure carries the text of the answer's error field, and the earlier
    // token stays stored.
    void loginRejected()
    {
        store->token = "old";
        server->route("POST", kLogin, ScriptedResponse::json(R"({"error":"E-mail ou senha incorretos."})", 401));
        const auto failure = failureOf(repository->login("a@b.c", "errada"));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("E-mail ou senha incorretos."));
        QVERIFY(failure->unauthorized());
        QVERIFY(server->requestsTo(kRefresh).isEmpty()); // a failed sign-in is not refreshed
        QCOMPARE(store->token, std::optional<QString>("old"));
        QCOMPARE(http->accessToken(), std::nullopt);
    }

    // Each row spoils one field and leaves the others valid. A missing refresh token is not among
    // them, since that answer is accepted; one of the wrong type is not.
    void malformedLoginAnswerStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no access token") << QByteArray(R"({"refresh_token":"r","email":"a@b.c"})");
        QTest::newRow("no email") << QByteArray(R"({"access_token":"a","refresh_token":"r"})");
        QTest::newRow("access token not text") << QByteArray(R"({"access_token":1,"refresh_token":"r","email":"a@b.c"})");
        QTest::newRow("refresh token not text") << QByteArray(R"({"access_token":"a","refresh_token":{},"email":"a@b.c"})");
    }
    void malformedLoginAnswerStoresNothing()
    {
        QFETCH(QByteArray, body);
        server->route("POST", kLogin, ScriptedResponse::json(body));
        QVERIFY(throwsProtocolError(repository->login("a@b.c", "x")));
        // In the last row the access token and email are good, so this holds only if the whole
        // answer is checked before any of it is kept.
        QCOMPARE(http->accessToken(), std::nullopt);
        QCOMPARE(store->token, std::nullopt);
    }

    void restoreWithoutStoredTokenAsksNothing()
    {
        QCOMPARE(awaitTask(repository->restore()), std::nullopt);
        // Looks at all requests, not just those to the refresh path: an empty store ends restore()
        // before the network.
        QVERIFY(server->requests().isEmpty());
    }

    // The stored ref-1 travels in the body, not in an authorization header. From the answer, acc-2
    // goes to the client, ref-2 overwrites ref-1 in the store, and the email is the result.
    void restore()
    {
        store->token = "ref-1";
        server->route("POST", kRefresh, ScriptedResponse::json(
            R"({"access_token":"acc-2","refresh_token":"ref-2","email":"ana@ostrel.app"})"));
        QCOMPARE(awaitTask(repository->restore()), std::optional<QString>("ana@ostrel.app"));
        const RecordedRequest request = server->requestsTo(kRefresh).value(0);
        QCOMPARE(request.body, QByteArray(R"({"refresh_token":"ref-1"})"));
        QVERIFY(!request.hasHeader("authorization"));
        QCOMPARE(http->accessToken(), std::optional<QString>("acc-2"));
        // The service replaced the refresh token: the new one is the one kept.
        QCOMPARE(store->token, std::optional<QString>("ref-2"));
    }

    // Each renewal sends the token of the answer before it, whether or not the keyring took
    // it: a replaced token sent again would end the session.
    void renewalsInARowSendTheLatestToken_data()
    {
        QTest::addColumn<bool>("writesFail");
        QTest::newRow("keyring writes") << false;
        QTest::newRow("keyring refuses writes") << true;
    }
    void renewalsInARowSendTheLatestToken()
    {
        QFETCH(bool, writesFail);
        // Set before the sign-in, so in the refusing row even ref-1 never reaches the store and
        // the first renewal can only take it from the repository's memory.
        store->writesFail = writesFail;
        server->route("POST", kLogin, ScriptedResponse::json(
            R"({"access_token":"acc-1","refresh_token":"ref-1","email":"a@b.c"})"));
        QCOMPARE(awaitTask(repository->login("a@b.c", "x")), QStringLiteral("a@b.c"));
        // Queued answers are used up in order. The first getJson takes the 401, renews to acc-2
        // and takes the 200 on its retry; the second does the same and renews to acc-3. That makes
        // four calls to this path.
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"email":"a@b.c"})"));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"email":"a@b.c"})"));
        server->queue("POST", kRefresh, ScriptedResponse::json(
            R"({"access_token":"acc-2","refresh_token":"ref-2","email":"a@b.c"})"));
        server->queue("POST", kRefresh, ScriptedResponse::json(
            R"({"access_token":"acc-3","refresh_token":"ref-3","email":"a@b.c"})"));
        awaitTask(http->getJson("/v1/me"));
        awaitTask(http->getJson("/v1/me"));

        const QList<RecordedRequest> refreshes = server->requestsTo(kRefresh);
        QCOMPARE(refreshes.size(), 2);
        QCOMPARE(refreshes[0].body, QByteArray(R"({"refresh_token":"ref-1"})"));
        QCOMPARE(refreshes[1].body, QByteArray(R"({"refresh_token":"ref-2"})"));
        // Index 3 is the retry of the second getJson, the first request sent after acc-3 arrived.
        QCOMPARE(server->requestsTo("/v1/me").value(3).header("authorization"), QByteArray("Bearer acc-3"));
        QCOMPARE(store->token, writesFail ? std::nullopt : std::optional<QString>("ref-3"));
    }

    // The access token in this answer is fine, yet it is not used either: an answer is taken whole
    // or not at all. The stored ref-1 stays for another attempt.
    void renewalAnswerWithBadRefreshTokenChangesNothing()
    {
        store->token = "ref-1";
        server->route("POST", kRefresh, ScriptedResponse::json(
            R"({"access_token":"acc-2","refresh_token":7,"email":"a@b.c"})"));
        QVERIFY(throwsProtocolError(repository->restore()));
        QCOMPARE(http->accessToken(), std::nullopt);
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
    }

    // A sign-in finished while a renewal was on its way keeps its own token.
    void renewalAnsweredAfterASignInKeepsTheSignInToken()
    {
        store->token = "ref-old";
        ScriptedResponse renewal = ScriptedResponse::json(
            R"({"access_token":"acc-r","refresh_token":"ref-r","email":"a@b.c"})");
        // Holds the renewal's answer back long enough for the sign-in below to finish first.
        renewal.delayMs = 300;
        server->route("POST", kRefresh, renewal);
        server->route("POST", kLogin, ScriptedResponse::json(
            R"({"access_token":"acc-l","refresh_token":"ref-l","email":"b@b.c"})"));
        // QCoro tasks start when called, not when awaited, so the renewal is under way before
        // login() begins. Its task is awaited only after the sign-in is complete.
        auto restoring = repository->restore();
        QCOMPARE(awaitTask(repository->login("b@b.c", "x")), QStringLiteral("b@b.c"));
        awaitTask(std::move(restoring));
        // Proves the renewal really went out, so the checks below show a late answer being dropped
        // rather than one never asked for.
        QCOMPARE(server->requestsTo(kRefresh).size(), 1);
        QCOMPARE(store->token, std::optional<QString>("ref-l"));
        QCOMPARE(http->accessToken(), std::optional<QString>("acc-l"));
    }

    // A 401 to the renewal means the session is over: both the stored token and the client's
    // access token go. To the caller this is an ordinary signed-out result, nullopt, not an
    // exception.
    void restoreRejectedForgetsTheSession()
    {
        store->token = "ref-1";
        http->setAccessToken(QStringLiteral("stale"));
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"error":"Sessão inválida."})", 401));
        QCOMPARE(awaitTask(repository->restore()), std::nullopt);
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);
    }

    // Neither a dropped connection nor a 503 says anything about the token, so restore() throws
    // and leaves it stored. With no body to take a text from, the 503 is reported by its status
    // number.
    void restoreFailureKeepsTheSession_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreachable") << true << texts::noConnection;
        QTest::newRow("service error") << false << QStringLiteral("Erro 503");
    }
    void restoreFailureKeepsTheSession()
    {
        QFETCH(bool, offline);
        QFETCH(QString, message);
        store->token = "ref-1";
        if (offline)
            server->route("POST", kRefresh, ScriptedResponse{.noAnswer = true});
        else
            server->route("POST", kRefresh, ScriptedResponse::empty(503));
        const auto failure = failureOf(repository->restore());
        QVERIFY(failure);
        QCOMPARE(failure->message(), message);
        QVERIFY(!failure->unauthorized());
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
    }

    // Without an access token the answer is useless, so nothing in it is applied and the stored
    // token remains.
    void malformedRefreshAnswer()
    {
        store->token = "ref-1";
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"email":"a@b.c"})"));
        QVERIFY(throwsProtocolError(repository->restore()));
        QCOMPARE(http->accessToken(), std::nullopt);
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
    }

    void expiredAccessTokenIsRenewedDuringUse()
    {
        store->token = "ref-1";
        // Puts the client in the middle of a session without a sign-in. The repository has not
        // read the store yet at this point.
        http->setAccessToken(QStringLiteral("old"));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"email":"a@b.c"})"));
        // No refresh token in this answer, which means the current one stays valid: ref-1 must
        // still be in the store at the end.
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"access_token":"new","email":"a@b.c"})"));
        const QJsonObject me = awaitTask(http->getJson("/v1/me"));
        QCOMPARE(me.value("email").toString(), QStringLiteral("a@b.c"));
        const QList<RecordedRequest> calls = server->requestsTo("/v1/me");
        // One getJson makes two calls: the first with the old token gets the 401, the second
        // repeats it with the renewed token. The caller sees only the second answer.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].header("authorization"), QByteArray("Bearer old"));
        QCOMPARE(calls[1].header("authorization"), QByteArray("Bearer new"));
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
    }

    // Here the service itself refuses the renewal, so the session ends on both sides, store and
    // client, and the caller gets the unauthorized failure.
    void refreshRejectedDuringUseEndsTheSession()
    {
        store->token = "ref-1";
        http->setAccessToken(QStringLiteral("old"));
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->route("POST", kRefresh, ScriptedResponse::empty(401));
        const auto failure = failureOf(http->getJson("/v1/me"));
        QVERIFY(failure);
        QVERIFY(failure->unauthorized());
        QCOMPARE(server->requestsTo("/v1/me").size(), 1); // no retry without a new token
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);
    }

    // The renewal got no answer, so it proves nothing about the session. The caller receives the
    // failure of its own request, with the text "expirado", and both tokens stay as they were.
    void refreshFailingOtherwiseDuringUseKeepsTheSession()
    {
        store->token = "ref-1";
        http->setAccessToken(QStringLiteral("old"));
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->route("POST", kRefresh, ScriptedResponse{.noAnswer = true});
        const auto failure = failureOf(http->getJson("/v1/me"));
        QVERIFY(failure);
        QVERIFY(failure->unauthorized());
        QCOMPARE(failure->message(), QStringLiteral("expirado"));
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
        QCOMPARE(http->accessToken(), std::optional<QString>("old"));
    }

    void keyringThatCannotBeReadDuringUseKeepsTheSession()
    {
        store->token = "ref-1";
        store->readsFail = true;
        http->setAccessToken(QStringLiteral("old"));
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        // This answer would end the session if the renewal were sent, so the checks below would
        // notice a request made without the token.
        server->route("POST", kRefresh, ScriptedResponse::empty(401));
        const auto failure = failureOf(http->getJson("/v1/me"));
        QVERIFY(failure);
        // An unreadable keyring must not look like a rejected session, or the caller would take
        // the user for signed out.
        QVERIFY(!failure->unauthorized());
        QCOMPARE(failure->message(), texts::vaultUnavailable);
        // Nothing was asked of the service and nothing stored was touched.
        QVERIFY(server->requestsTo(kRefresh).isEmpty());
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
        QCOMPARE(store->clears, 0);
        QCOMPARE(http->accessToken(), std::optional<QString>("old"));
    }

    // restore() reads ref-1 once and the repository keeps it in memory, so a keyring that locks
    // later does not stop renewals. The answer brings no replacement, so the second renewal sends
    // ref-1 again.
    void tokenOnceReadRenewsWithoutTheKeyring()
    {
        store->token = "ref-1";
        server->queue("POST", kRefresh, ScriptedResponse::json(R"({"access_token":"acc-1","email":"a@b.c"})"));
        QCOMPARE(awaitTask(repository->restore()), std::optional<QString>("a@b.c"));
        // From here on a renewal that went back to the keyring would fail.
        store->readsFail = true;
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"error":"expirado"})", 401));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"email":"a@b.c"})"));
        server->queue("POST", kRefresh, ScriptedResponse::json(R"({"access_token":"acc-2","email":"a@b.c"})"));
        QCOMPARE(awaitTask(http->getJson("/v1/me")).value("email").toString(), QStringLiteral("a@b.c"));
        QCOMPARE(server->requestsTo(kRefresh).size(), 2);
        QCOMPARE(QJsonDocument::fromJson(server->requestsTo(kRefresh).at(1).body).object().value("refresh_token").toString(),
                 QStringLiteral("ref-1"));
    }

    // Unlike a renewal during use, which reports the unreadable keyring as a failure, restore()
    // returns nullopt here. The token is left alone, so a later run can still use it.
    void keyringThatCannotBeReadAtRestoreSignsNothingInAndKeepsTheToken()
    {
        store->token = "ref-1";
        store->readsFail = true;
        QCOMPARE(awaitTask(repository->restore()), std::nullopt);
        QVERIFY(server->requestsTo(kRefresh).isEmpty());
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
        QCOMPARE(store->clears, 0);
    }

    // The locked row is the telling one: a token is there, but since it cannot be read the answer
    // is false, and no exception reaches the caller.
    void sessionStoredOnlyWhenTheTokenReadsBack_data()
    {
        QTest::addColumn<QString>("token"); // empty: none stored
        QTest::addColumn<bool>("readsFail");
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << "ref-1" << false << true;
        QTest::newRow("never stored") << "" << false << false;
        QTest::newRow("keyring locked") << "ref-1" << true << false;
    }

    void sessionStoredOnlyWhenTheTokenReadsBack()
    {
        QFETCH(QString, token);
        QFETCH(bool, readsFail);
        QFETCH(bool, stored);
        if (!token.isEmpty())
            store->token = token;
        store->readsFail = readsFail;
        QCOMPARE(awaitTask(repository->sessionStored()), stored);
    }

    // With no token to send, the renewal during use still goes out, but without a body or a
    // content type. restore() differs: with an empty store it sends nothing.
    void refreshWithoutStoredTokenSendsNoBody()
    {
        http->setAccessToken(QStringLiteral("old"));
        server->route("GET", "/v1/me", ScriptedResponse::empty(401));
        server->route("POST", kRefresh, ScriptedResponse::empty(401));
        QVERIFY(failureOf(http->getJson("/v1/me")));
        const RecordedRequest refresh = server->requestsTo(kRefresh).value(0);
        QCOMPARE(refresh.method, QByteArray("POST"));
        QVERIFY(refresh.body.isEmpty());
        QVERIFY(!refresh.hasHeader("content-type"));
    }

    void logout_data()
    {
        QTest::addColumn<int>("answer"); // 0: the connection drops
        QTest::newRow("accepted") << 204;
        QTest::newRow("refused") << 500;
        QTest::newRow("unreachable") << 0;
    }
    void logout()
    {
        QFETCH(int, answer);
        store->token = "ref-1";
        http->setAccessToken(QStringLiteral("acc-1"));
        // Zero is not a status, so it selects the dropped connection; the other rows answer with
        // that status and an empty body.
        server->route("POST", kLogout, answer ? ScriptedResponse::empty(answer) : ScriptedResponse{.noAnswer = true});
        // awaitTask passes on exceptions, so reaching the next line shows that a refused or
        // unanswered logout is not reported as an error.
        awaitTask(repository->logout());
        const RecordedRequest request = server->requestsTo(kLogout).value(0);
        // The request must be sent while the client still has its access token; dropping the token
        // first would leave this header out.
        QCOMPARE(request.header("authorization"), QByteArray("Bearer acc-1"));
        QVERIFY(request.body.isEmpty());
        // The local session ends in all three rows, whatever the service said.
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);
    }

    // Has the same local effect as logout() but tells the service nothing.
    void forget()
    {
        store->token = "ref-1";
        http->setAccessToken(QStringLiteral("acc-1"));
        awaitTask(repository->forget());
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AuthRepositoryTest)
#include "test_auth_repository.moc"
