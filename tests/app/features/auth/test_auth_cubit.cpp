/*
 * Runs the real AuthCubit, repository and HTTP client against a scripted server and an in-memory
 * token vault. A test prepares the server's answers and the stored token, awaits a cubit call,
 * then checks the published states, the vault and the client's access token. Published states are
 * collected in order, so whole sequences can be compared and not just the end result. The server
 * and the vault's store outlive start(), which replaces everything else and so stands for a
 * restart of the application.
 */
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "memory_vault.h"
#include "support/scripted_server.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QByteArray kLogin = "/v1/auth/login";
const QByteArray kRefresh = "/v1/auth/refresh";
// Expected after sessionExpired(). A token rejected during restore and a logout also end in
// signedOut, but without a message.
const QString kEnded = QStringLiteral("Sua sessão terminou. Entre de novo.");

// Omitted arguments become nullopt, not empty strings, so a comparison with
// state(AuthStatus::signedOut) also demands that there is no email and no message.
AuthState state(AuthStatus status, std::optional<QString> email = std::nullopt,
                std::optional<QString> message = std::nullopt)
{
    return AuthState{status, std::move(email), std::move(message)};
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print both states. QTest frees the result with delete[], which is why the
// text is copied with qstrdup().
template<>
char *toString(const AuthState &value)
{
    // Indexed by the numeric value of the status, so the names must follow the order of
    // AuthStatus, and a new status needs its name here.
    static const char *names[] = {"restoring", "signedOut", "submitting", "signedIn"};
    return qstrdup(QStringLiteral("%1 email=%2 message=%3")
                       .arg(QLatin1String(names[int(value.status)]), value.email.value_or("-"),
                            value.message.value_or("-"))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class AuthCubitTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;
    // Shared with each MemoryVault, so a token survives when start() discards the vault that wrote
    // it.
    std::shared_ptr<MemoryVault::Store> store;
    std::unique_ptr<AuthRepositoryImpl> repository;
    std::unique_ptr<AuthCubit> cubit;
    // States published since the last start(), oldest first; the state a cubit is created with is
    // not among them.
    QList<AuthState> seen;

    // A fresh process: new client, repository and state holder over the same keychain.
    void start()
    {
        // The cubit and the repository go before http is reassigned, because the assignment
        // destroys the client that the repository was built on.
        cubit.reset();
        repository.reset();
        http = std::make_unique<EngineHttp>(server->baseUrl());
        repository = std::make_unique<AuthRepositoryImpl>(*http, std::make_unique<MemoryVault>(store));
        cubit = std::make_unique<AuthCubit>(*repository);
        seen.clear();
        // The signal is used without arguments, so the state is read from the cubit. Everything
        // runs in one thread, so the slot runs directly and records each state before the next can
        // replace it.
        connect(cubit.get(), &CubitBase::changed, this, [this] { seen.append(cubit->state()); });
    }

private slots:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        // Must exist before start(), which passes it to the vault.
        store = std::make_shared<MemoryVault::Store>();
        start();
    }

    void cleanup()
    {
        cubit.reset();
        repository.reset();
        http.reset();
        server.reset();
    }

    void initialState()
    {
        // A new cubit is signed out, not restoring; that begins with the call to restore().
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut));
    }

    void restoreWithNothingStored()
    {
        awaitTask(cubit->restore());
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(seen, (QList<AuthState>{state(AuthStatus::restoring), state(AuthStatus::signedOut)}));
    }

    void restoreRenewsStoredSession()
    {
        store->token = "ref-1";
        // The vault holds only a token, so the address in the final state has to come from this
        // answer.
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"access_token":"a","email":"ana@ostrel.app"})"));
        awaitTask(cubit->restore());
        QCOMPARE(seen, (QList<AuthState>{state(AuthStatus::restoring),
                                         state(AuthStatus::signedIn, QStringLiteral("ana@ostrel.app"))}));
    }

    void restoreWithRejectedToken()
    {
        store->token = "ref-1";
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"error":"Sessão inválida."})", 401));
        awaitTask(cubit->restore());
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut)); // no message
        // A rejected token is useless and is dropped, whereas a lost connection, tested next,
        // keeps it.
        QCOMPARE(store->token, std::nullopt);
    }

    void restoreWhileUnreachableThenRetry()
    {
        store->token = "ref-1";
        bool online = false;
        // The client may resend once on a dropped connection, so every attempt is answered alike.
        server->setHandler([&online](const Exchange &exchange) {
            exchange.respond(online ? ScriptedResponse::json(R"({"access_token":"a","email":"ana@ostrel.app"})")
                                    : ScriptedResponse{.noAnswer = true});
        });
        awaitTask(cubit->restore());
        // Being offline is not being signed out: the status stays restoring and only a message is
        // added.
        QCOMPARE(seen, (QList<AuthState>{state(AuthStatus::restoring),
                                         state(AuthStatus::restoring, std::nullopt, texts::noConnection)}));
        QCOMPARE(store->token, std::optional<QString>("ref-1")); // kept for the retry

        online = true;
        awaitTask(cubit->restore());
        // mid(2) skips the two states of the first attempt. The retry starts without the old
        // message.
        QCOMPARE(seen.mid(2), (QList<AuthState>{state(AuthStatus::restoring),
                                                state(AuthStatus::signedIn, QStringLiteral("ana@ostrel.app"))}));
    }

    void restoreTriesAgainByItselfUntilTheNetworkIsUp()
    {
        // A start at login before the network is up: the waiting screen stays and restoring
        // goes on by itself, with growing delays, until the service answers.
        store->token = "ref-1";
        cubit->setRetryDelaysMs({20, 40, 80});
        int attempts = 0;
        server->setHandler([&attempts](const Exchange &exchange) {
            ++attempts;
            // This counts requests, not restore() calls: the first three get no answer and the
            // fourth succeeds. A resend by the client would use up one of the three.
            exchange.respond(attempts > 3 ? ScriptedResponse::json(R"({"access_token":"a","email":"ana@ostrel.app"})")
                                          : ScriptedResponse{.noAnswer = true});
        });
        awaitTask(cubit->restore());
        // restore() returns after its own failed try. The later tries run inside the event loop
        // that the next check spins.
        QCOMPARE(cubit->state(), state(AuthStatus::restoring, std::nullopt, texts::noConnection));
        QTRY_COMPARE(cubit->state(), state(AuthStatus::signedIn, QStringLiteral("ana@ostrel.app")));
        // A signedOut in between would mean that the waiting screen had given way to the sign-in
        // form.
        for (const AuthState &shown : seen)
            QVERIFY(shown.status == AuthStatus::restoring || shown.status == AuthStatus::signedIn);
        // The successful answer carried no new refresh token, so the stored one stays.
        QCOMPARE(store->token, std::optional<QString>("ref-1"));
    }

    void restoreStopsTryingOnceTheSessionIsRejected()
    {
        store->token = "ref-1";
        cubit->setRetryDelaysMs({20});
        bool online = false;
        server->setHandler([&online](const Exchange &exchange) {
            exchange.respond(online ? ScriptedResponse::json(R"({"error":"Sessão inválida."})", 401)
                                    : ScriptedResponse{.noAnswer = true});
        });
        awaitTask(cubit->restore());
        // Switched only after the first try has failed, so it is an automatic retry that meets the
        // 401.
        online = true;
        QTRY_COMPARE(cubit->state(), state(AuthStatus::signedOut));
        // Counted once signed out. The 200 ms wait is ten times the retry delay of 20 ms, so a
        // retry still scheduled would raise the count.
        const qsizetype refreshes = server->requestsTo(kRefresh).size();
        QTest::qWait(200);
        QCOMPARE(server->requestsTo(kRefresh).size(), refreshes);
        QCOMPARE(store->token, std::nullopt);
    }

    void loginTrimsTheAddressAndUsesTheServiceOne()
    {
        server->route("POST", kLogin, ScriptedResponse::json(
            R"({"access_token":"a","refresh_token":"r","email":"ana@ostrel.app"})"));
        awaitTask(cubit->login(QStringLiteral("  Ana@Ostrel.app \t"), QStringLiteral(" senha ")));
        QCOMPARE(server->requestsTo(kLogin).value(0).body,
                 QByteArray(R"({"email":"Ana@Ostrel.app","password":" senha "})"));
        QCOMPARE(seen, (QList<AuthState>{state(AuthStatus::submitting),
                                         state(AuthStatus::signedIn, QStringLiteral("ana@ostrel.app"))}));
        QCOMPARE(store->token, std::optional<QString>("r"));
    }

    void loginFailure_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        // This text comes from the body of the 401 answer, while the unreachable case has no
        // answer and uses the application's own text.
        QTest::newRow("refused") << false << QStringLiteral("E-mail ou senha incorretos.");
        QTest::newRow("unreachable") << true << texts::noConnection;
    }
    void loginFailure()
    {
        QFETCH(bool, offline);
        QFETCH(QString, message);
        server->route("POST", kLogin, offline ? ScriptedResponse{.noAnswer = true}
                                              : ScriptedResponse::json(R"({"error":"E-mail ou senha incorretos."})", 401));
        awaitTask(cubit->login("a@b.c", "x"));
        // A 401 on login is an ordinary refusal, so the service's message is shown and not the one
        // for an ended session.
        QCOMPARE(seen, (QList<AuthState>{state(AuthStatus::submitting),
                                         state(AuthStatus::signedOut, std::nullopt, message)}));
        // The next attempt clears the message while it runs.
        server->route("POST", kLogin, ScriptedResponse::json(R"({"access_token":"a","email":"a@b.c"})"));
        awaitTask(cubit->login("a@b.c", "y"));
        QCOMPARE(seen.mid(2), (QList<AuthState>{state(AuthStatus::submitting),
                                                state(AuthStatus::signedIn, QStringLiteral("a@b.c"))}));
    }

    void loginWithoutRefreshTokenNeedsLoginAfterRestart()
    {
        // Without a refresh_token in the answer, the sign-in lasts only as long as this client.
        server->route("POST", kLogin, ScriptedResponse::json(R"({"access_token":"a","email":"a@b.c"})"));
        awaitTask(cubit->login("a@b.c", "x"));
        QCOMPARE(cubit->state(), state(AuthStatus::signedIn, QStringLiteral("a@b.c")));

        start();
        awaitTask(cubit->restore());
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut));
        // With nothing in the vault, the restart must settle on signedOut without asking the
        // service.
        QVERIFY(server->requestsTo(kRefresh).isEmpty());
    }

    void malformedLoginAnswerDoesNotLeaveTheFormWaiting()
    {
        // The access_token is missing, so this answer cannot be used although it is valid JSON.
        server->route("POST", kLogin, ScriptedResponse::json(R"({"email":"a@b.c"})"));
        bool protocolError = false;
        try {
            awaitTask(cubit->login("a@b.c", "x"));
        } catch (const ProtocolError &) {
            protocolError = true; // still reported to whoever started the sign-in
        }
        QVERIFY(protocolError);
        // The exception alone is not enough: if the state stayed at submitting, the form would
        // remain busy. It returns to signedOut with a message to show.
        QCOMPARE(cubit->state().status, AuthStatus::signedOut);
        QVERIFY(cubit->state().message.has_value());
    }

    void refreshRejectedDuringUseThenSessionExpired()
    {
        store->token = "ref-1";
        server->route("POST", kRefresh, ScriptedResponse::json(R"({"access_token":"a","email":"a@b.c"})"));
        awaitTask(cubit->restore());
        QCOMPARE(cubit->state().status, AuthStatus::signedIn);

        // Later the access token expires and the refresh token has been revoked.
        server->route("GET", "/v1/folders", ScriptedResponse::empty(401));
        // Registered only after the restore above has succeeded. The 401 on the folders makes the
        // client try to renew, and this second 401 ends the session.
        server->route("POST", kRefresh, ScriptedResponse::empty(401));
        bool unauthorized = false;
        try {
            awaitTask(http->getJson("/v1/folders"));
        } catch (const Failure &failure) {
            unauthorized = failure.unauthorized();
        }
        QVERIFY(unauthorized);
        // Both tokens are gone before the cubit hears of it.
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);

        // The screen that met the failure ends the session.
        awaitTask(cubit->sessionExpired());
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut, std::nullopt, kEnded));

        start();
        awaitTask(cubit->restore());
        // The message lived only in the old cubit's state, so after a restart there is a plain
        // signedOut.
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut));
    }

    void sessionExpiredForgetsLocally()
    {
        store->token = "ref-1";
        // Both tokens are planted directly, without a sign-in, so the request list is still empty
        // when the session expires.
        http->setAccessToken(QStringLiteral("a"));
        awaitTask(cubit->sessionExpired());
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut, std::nullopt, kEnded));
        QCOMPARE(store->token, std::nullopt);
        QCOMPARE(http->accessToken(), std::nullopt);
        // Unlike logout(), this path tells the service nothing.
        QVERIFY(server->requests().isEmpty());
    }

    void logout_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("offline") << true;
    }
    void logout()
    {
        QFETCH(bool, offline);
        server->route("POST", kLogin, ScriptedResponse::json(R"({"access_token":"a","refresh_token":"r","email":"a@b.c"})"));
        server->route("POST", "/v1/auth/logout", offline ? ScriptedResponse{.noAnswer = true} : ScriptedResponse::empty(204));
        awaitTask(cubit->login("a@b.c", "x"));
        awaitTask(cubit->logout());
        // The outcome is the same in both rows: a service that does not answer must not keep the
        // user signed in.
        QCOMPARE(cubit->state(), state(AuthStatus::signedOut));
        QCOMPARE(store->token, std::nullopt);
        // Not compared with 1, because the client may resend after a dropped connection.
        QVERIFY(!server->requestsTo("/v1/auth/logout").isEmpty());
    }

    void closedWhileRestoringPublishesNothing()
    {
        store->token = "ref-1";
        ScriptedResponse slow = ScriptedResponse::json(R"({"access_token":"a","email":"a@b.c"})");
        // The delay keeps the answer outstanding while the cubit is closed.
        slow.delayMs = 200;
        server->route("POST", kRefresh, slow);
        // A QCoro task starts running when it is called, up to its first wait, so the restoring
        // state is published before anything is awaited.
        QCoro::Task<void> running = cubit->restore();
        QCOMPARE(cubit->state().status, AuthStatus::restoring); // before the first wait
        cubit->close();
        awaitTask(std::move(running));
        QCOMPARE(cubit->state().status, AuthStatus::restoring);
        // Just the restoring state; the answer that arrives after close() changes and publishes
        // nothing.
        QCOMPARE(seen.size(), 1);
    }

    void deletedWhileSigningIn()
    {
        ScriptedResponse slow = ScriptedResponse::json(R"({"access_token":"a","email":"a@b.c"})");
        slow.delayMs = 200;
        server->route("POST", kLogin, slow);
        QCoro::Task<void> running = cubit->login("a@b.c", "x");
        // Only the cubit is deleted; the repository and the client stay alive, so the suspended
        // call can still finish.
        cubit.reset();
        awaitTask(std::move(running)); // must not touch the deleted holder
        // The sign-in itself completed: the client holds the token although no cubit was left to
        // publish it.
        QCOMPARE(http->accessToken(), std::optional<QString>("a"));
    }
};

// No widgets are used, so a QCoreApplication is enough to run the event loop for the network.
QTEST_GUILESS_MAIN(AuthCubitTest)
#include "test_auth_cubit.moc"
