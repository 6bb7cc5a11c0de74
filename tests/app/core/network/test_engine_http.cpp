/*
 * Tests the HTTP client against a scripted local server: how requests are encoded, how answers and
 * errors are decoded, and how it deals with lost connections, stalls and expired tokens. Each test
 * scripts the server's answers first, then runs the request as a task to its end, and finally
 * looks at the result and at the requests the server recorded. The tests for expired tokens also
 * install a refresh callback and count its calls, because a 401 may lead to one refresh and one
 * retry but never to a loop.
 */
#include "core/network/engine_http.h"
#include "support/await_task.h"
#include "support/scripted_server.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Runs a request to completion and returns what it threw, if anything.
template<typename T>
std::optional<Failure> failureOf(QCoro::Task<T> task)
{
    // A successful result is dropped. Exceptions that are not a Failure pass through to the test,
    // so a wrong kind of error is not mistaken for the expected one.
    try {
        awaitTask(std::move(task));
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

QByteArray compact(const QJsonObject &object)
{
    // The client's body is compared with this byte for byte, so both sides must use the compact
    // form. QJsonObject keeps its keys sorted, which makes the output the same however the object
    // was built.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class EngineHttpTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;

private slots:
    void init()
    {
        // Qt calls init before every test and every data row, so recorded requests, routes and
        // tokens never carry over from one row to the next.
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
    }

    void cleanup()
    {
        // The client goes first, while the server it was talking to still exists.
        http.reset();
        server.reset();
    }

    void requestShape()
    {
        // The route is given in encoded form. The slash inside the folder name has to arrive as
        // %2F, or the name would split into two path segments; the ç becomes its two UTF-8 bytes,
        // %C3%A7.
        server->route("POST", "/v1/folders/a%2Fb%20%C3%A7/messages/actions",
                      ScriptedResponse::json(R"({"count":2})"));
        http->setAccessToken(QStringLiteral("tok-1"));
        const QJsonObject body{{"action", "read"}, {"uids", QJsonArray{1, 2}}};
        const QJsonObject answer = awaitTask(http->postJson(
            QStringLiteral("/v1/folders/") + EngineHttp::segment(QStringLiteral("a/b ç"))
                + QStringLiteral("/messages/actions"),
            body, Query{{"mailbox", "x+y@ex.com"}, {"a", "1&2=3"}}));
        QCOMPARE(answer.value("count").toInt(), 2);
        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/folders/a%2Fb%20%C3%A7/messages/actions"));
        // Reserved characters inside values are escaped: a bare + could be read as a space, and a
        // bare & or = would break "1&2=3" into further parameters. The parameters also keep the
        // order in which they were given, with mailbox before a.
        QCOMPARE(request.rawQuery, QByteArray("mailbox=x%2By%40ex.com&a=1%262%3D3"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.body, compact(body));
    }

    void noBodyNoTokenNoQuery()
    {
        server->route("GET", "/v1/me", ScriptedResponse::json("{}"));
        server->route("POST", "/v1/auth/logout", ScriptedResponse::empty(204));
        awaitTask(http->getJson(QStringLiteral("/v1/me")));
        awaitTask(http->postJson(QStringLiteral("/v1/auth/logout")));
        // Without a token, body or query the client must leave out the header or the question mark
        // altogether, not send it empty.
        for (const RecordedRequest &request : server->requests()) {
            QVERIFY(!request.hasHeader("authorization"));
            QVERIFY(!request.hasHeader("content-type"));
            QVERIFY(request.body.isEmpty());
            QVERIFY(!request.target.contains('?'));
        }
        // Makes sure the loop above really looked at both requests, since it would also pass on an
        // empty list.
        QCOMPARE(server->requests().size(), 2);
    }

    void verbs_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("put") << QByteArray("PUT");
        QTest::newRow("patch") << QByteArray("PATCH");
        QTest::newRow("delete") << QByteArray("DELETE");
    }
    void verbs()
    {
        QFETCH(QByteArray, verb);
        server->route(verb, "/v1/me/spaces/7", ScriptedResponse::json(R"({"ok":true})"));
        const QString path = QStringLiteral("/v1/me/spaces/7");
        const QJsonObject body{{"name", "Casa"}};
        QJsonObject answer;
        if (verb == "PUT")
            answer = awaitTask(http->putJson(path, body, Query{{"mailbox", "m@x"}}));
        else if (verb == "PATCH")
            answer = awaitTask(http->patchJson(path, body));
        else
            answer = awaitTask(http->deleteJson(path));
        QVERIFY(answer.value("ok").toBool());
        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, verb);
        // DELETE is called without a body, so nothing may be sent in its place. Only the PUT call
        // passes a query, and the other two must have none.
        QCOMPARE(request.body, verb == "DELETE" ? QByteArray() : compact(body));
        QCOMPARE(request.rawQuery, verb == "PUT" ? QByteArray("mailbox=m%40x") : QByteArray());
    }

    void errorBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("unauthorized");
        // The rows fix how a Failure is built. Its message is the "error" field if that is a
        // string, otherwise "Erro" and the status, so a 400 with {"error":42} gives "Erro 400".
        // The code is kept only if it is a string, and a number such as 7 is dropped. Only status
        // 401 counts as unauthorized, whatever the body holds.
        QTest::newRow("error and code") << 400 << QByteArray(R"({"error":"Senha errada.","code":"mailbox_password"})")
                                        << "Senha errada." << "mailbox_password" << false;
        QTest::newRow("numeric error") << 400 << QByteArray(R"({"error":42})") << "Erro 400" << "" << false;
        QTest::newRow("numeric code") << 409 << QByteArray(R"({"error":"Conflito","code":7})") << "Conflito" << "" << false;
        QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << "Erro 502" << "" << false;
        QTest::newRow("json array") << 500 << QByteArray(R"(["error"])") << "Erro 500" << "" << false;
        QTest::newRow("empty") << 404 << QByteArray() << "Erro 404" << "" << false;
        // The bytes ff and fe never occur in UTF-8, so the body cannot be used as JSON and the
        // status text takes over.
        QTest::newRow("not utf-8") << 400 << QByteArray("{\"error\":\"\xff\xfe\"}") << "Erro 400" << "" << false;
        QTest::newRow("401 with text") << 401 << QByteArray(R"({"error":"Sessão expirada."})") << "Sessão expirada." << "" << true;
        QTest::newRow("401 bare") << 401 << QByteArray() << "Erro 401" << "" << true;
    }
    void errorBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, unauthorized);
        ScriptedResponse response = ScriptedResponse::json(body, status);
        server->route("GET", "/v1/folders", response);
        const auto failure = failureOf(http->getJson(QStringLiteral("/v1/folders")));
        QVERIFY(failure);
        QCOMPARE(failure->message(), message);
        // The client reports a missing code as an empty optional; it is turned into an empty
        // string here to match the table.
        QCOMPARE(failure->code().value_or(QString()), code);
        QCOMPARE(failure->unauthorized(), unauthorized);
    }

    void emptySuccessIsEmptyObject_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("204") << 204;
    }
    void emptySuccessIsEmptyObject()
    {
        QFETCH(int, status);
        // A success without a body is an answer in its own right, with either status. It must not
        // be treated as malformed JSON.
        server->route("DELETE", "/v1/me/mailboxes/a%40b", ScriptedResponse::empty(status));
        const QJsonObject answer = awaitTask(
            http->deleteJson(QStringLiteral("/v1/me/mailboxes/") + EngineHttp::segment("a@b")));
        QVERIFY(answer.isEmpty());
    }

    void redirectNotFollowedCountsAsSuccess()
    {
        // A redirect to another origin is not followed (the token must not leave the origin);
        // the 3xx then reaches the client, which counts it as success.
        ScriptedResponse response = ScriptedResponse::empty(302);
        response.headers.emplace_back("Location", "http://127.0.0.2:9/elsewhere");
        server->route("GET", "/v1/me", response);
        http->setAccessToken(QStringLiteral("secret"));
        const QJsonObject answer = awaitTask(http->getJson(QStringLiteral("/v1/me")));
        QVERIFY(answer.isEmpty());
        QCOMPARE(server->requests().size(), 1);
    }

    void sameOriginRedirectIsFollowed()
    {
        ScriptedResponse response = ScriptedResponse::empty(307);
        // The relative address resolves against the server just asked, so the origin stays the
        // same and the client may follow it.
        response.headers.emplace_back("Location", "/v1/me2");
        server->route("GET", "/v1/me", response);
        server->route("GET", "/v1/me2", ScriptedResponse::json(R"({"email":"a@b"})"));
        const QJsonObject answer = awaitTask(http->getJson(QStringLiteral("/v1/me")));
        QCOMPARE(answer.value("email").toString(), QStringLiteral("a@b"));
    }

    void getBytesUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The length is passed explicitly because the data starts with a zero byte; read as a C
        // string it would be empty. The ten bytes include values that are not valid UTF-8 and both
        // kinds of line ending, so any text conversion on the way would show.
        QTest::newRow("binary") << QByteArray("\x00\xff\x89PNG\r\n\x1a\n", 10);
        // 3,145,735 bytes, far too much for a single network packet, so the client has to put the
        // body together from many parts.
        QTest::newRow("large") << QByteArray(3 * 1024 * 1024 + 7, '\x5a');
    }
    void getBytesUnchanged()
    {
        QFETCH(QByteArray, bytes);
        ScriptedResponse response;
        response.body = bytes;
        server->route("GET", "/v1/folders/INBOX/messages/4/attachments/0", response);
        const QByteArray got = awaitTask(
            http->getBytes(QStringLiteral("/v1/folders/INBOX/messages/4/attachments/0"), Query{{"mailbox", "m"}}));
        QCOMPARE(got, bytes);
    }

    void malformedSuccessIsProtocolError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("string") << QByteArray("\"ok\"");
        QTest::newRow("not json") << QByteArray("<html>hi</html>");
        // The byte c3 opens a two-byte UTF-8 sequence, but a quote follows where the second byte
        // belongs.
        QTest::newRow("not utf-8") << QByteArray("{\"a\":\"\xc3\"}");
    }
    void malformedSuccessIsProtocolError()
    {
        QFETCH(QByteArray, body);
        server->route("GET", "/v1/me", ScriptedResponse::json(body));
        // The status was a success, so the error has to say that the answer broke the protocol,
        // not that the service refused the request.
        bool protocolError = false;
        try {
            awaitTask(http->getJson(QStringLiteral("/v1/me")));
        } catch (const ProtocolError &) {
            protocolError = true;
        } catch (const Failure &) {
            QFAIL("a malformed success must not be a Failure");
        }
        QVERIFY(protocolError);
    }

    void noConnection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("refused") << 0;
        QTest::newRow("closed without answer") << 1;
        QTest::newRow("dropped mid-body") << 2;
    }
    void noConnection()
    {
        QFETCH(int, mode);
        if (mode == 0) {
            // Listening on port 0 lets the system pick a free port. Once the socket is closed
            // nothing listens there, so a connection to that number is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            // Replaces the client made in init, which points at the running server.
            http = std::make_unique<EngineHttp>(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        } else {
            ScriptedResponse response = ScriptedResponse::json(R"({"a":1})");
            response.noAnswer = (mode == 1);
            response.dropMidBody = (mode == 2);
            server->route("GET", "/v1/me", response);
        }
        const auto failure = failureOf(http->getJson(QStringLiteral("/v1/me")));
        QVERIFY(failure);
        // All three modes must give the same text. That includes the answer cut off mid-body,
        // although its status line may already have said success.
        QCOMPARE(*failure, Failure(QStringLiteral("Sem conexão com o servidor.")));
    }

    void refreshThenRetryWithNewToken()
    {
        // Queued answers are used up in order: the first request gets the 401 and the retry gets
        // the account.
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"error":"x"})", 401));
        server->queue("GET", "/v1/me", ScriptedResponse::json(R"({"email":"a@b"})"));
        http->setAccessToken(QStringLiteral("old"));
        int calls = 0;
        // The new token has to be set before the callback returns true, because the retry is sent
        // with the token held at that time.
        http->setOnUnauthorized([this, &calls]() -> QCoro::Task<bool> {
            ++calls;
            http->setAccessToken(QStringLiteral("new"));
            co_return true;
        });
        const QJsonObject answer = awaitTask(http->getJson(QStringLiteral("/v1/me")));
        QCOMPARE(answer.value("email").toString(), QStringLiteral("a@b"));
        QCOMPARE(calls, 1);
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->requests().at(1).header("authorization"), QByteArray("Bearer new"));
    }

    void failedRefreshOrSecond401IsUnauthorized_data()
    {
        QTest::addColumn<bool>("refreshResult");
        QTest::addColumn<bool>("refreshThrows");
        QTest::addColumn<int>("expectedRequests");
        // A refresh that does not succeed leaves the one original request. If it succeeds, the
        // request is sent once more, and a second 401 is then final.
        QTest::newRow("refresh says no") << false << false << 1;
        QTest::newRow("refresh throws") << false << true << 1;
        QTest::newRow("retry is 401 again") << true << false << 2;
    }
    void failedRefreshOrSecond401IsUnauthorized()
    {
        QFETCH(bool, refreshResult);
        QFETCH(bool, refreshThrows);
        QFETCH(int, expectedRequests);
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"error":"Não autorizado."})", 401));
        int calls = 0;
        http->setOnUnauthorized([&calls, refreshResult, refreshThrows]() -> QCoro::Task<bool> {
            ++calls;
            // An exception that is not a Failure counts as a refresh that said no: the caller sees
            // the server's own 401 text and never "boom".
            if (refreshThrows)
                throw std::runtime_error("boom");
            co_return refreshResult;
        });
        const auto failure = failureOf(http->getJson(QStringLiteral("/v1/me")));
        QVERIFY(failure);
        QVERIFY(failure->unauthorized());
        QCOMPARE(failure->message(), QStringLiteral("Não autorizado."));
        // Also holds for the row with the retry. If the second 401 started another refresh, a
        // server that keeps refusing would hold the client in a loop.
        QCOMPARE(calls, 1);
        QCOMPARE(server->requests().size(), expectedRequests);
    }

    void noRefreshForLoginOrRefresh_data()
    {
        QTest::addColumn<QString>("path");
        // A 401 from these two paths is itself the verdict: the password or the refresh token was
        // rejected. Refreshing on a refused refresh would make the client wait for itself.
        QTest::newRow("login") << "/v1/auth/login";
        QTest::newRow("refresh") << "/v1/auth/refresh";
    }
    void noRefreshForLoginOrRefresh()
    {
        QFETCH(QString, path);
        server->route("POST", path.toUtf8(), ScriptedResponse::json(R"({"error":"Senha incorreta."})", 401));
        int calls = 0;
        http->setOnUnauthorized([&calls]() -> QCoro::Task<bool> {
            ++calls;
            co_return true;
        });
        const auto failure = failureOf(http->postJson(path, QJsonObject{{"email", "a"}}));
        QVERIFY(failure);
        QVERIFY(failure->unauthorized());
        QCOMPARE(failure->message(), QStringLiteral("Senha incorreta."));
        // The callback would have returned true, so only the path can have kept it from being
        // called.
        QCOMPARE(calls, 0);
        QCOMPARE(server->requests().size(), 1);
    }

    void fiveParallel401sShareOneRefresh()
    {
        // The first answers are all 401 and arrive while the refresh is still running.
        server->setHandler([](const Exchange &exchange) {
            // Judges each request by its token and not by its order, so the result does not depend
            // on how the ten requests interleave.
            const bool renewed = exchange.request().header("authorization") == "Bearer new";
            exchange.respond(renewed ? ScriptedResponse::json(R"({"ok":true})")
                                     : ScriptedResponse::json("{}", 401));
        });
        http->setAccessToken(QStringLiteral("old"));
        int calls = 0;
        http->setOnUnauthorized([this, &calls]() -> QCoro::Task<bool> {
            ++calls;
            QTimer timer;
            timer.setSingleShot(true);
            // Holds the refresh open for 300 ms, long enough for all five 401 answers to come in
            // and find it running.
            timer.start(300);
            co_await timer;
            http->setAccessToken(QStringLiteral("new"));
            co_return true;
        });
        // QCoro tasks start when they are created, so all five requests are under way before the
        // first one is awaited. The number in the query tells them apart later.
        std::vector<QCoro::Task<QJsonObject>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back(http->getJson(QStringLiteral("/v1/folders"), Query{{"n", QString::number(i)}}));
        for (auto &task : tasks)
            QVERIFY(awaitTask(std::move(task)).value("ok").toBool());
        QCOMPARE(calls, 1);
        // Five refused requests plus five retries.
        QCOMPARE(server->requests().size(), 10);
        // Each request was retried exactly once, with the new token.
        QMap<QByteArray, int> retried;
        // Counts the retries by query, from n=0 to n=4. The total of ten alone would not show one
        // request retried twice and another not at all.
        for (const RecordedRequest &request : server->requests())
            if (request.header("authorization") == "Bearer new")
                ++retried[request.rawQuery];
        QCOMPARE(retried.size(), 5);
        for (int count : retried)
            QCOMPARE(count, 1);
    }

    void stalledServerIsGivenUpSlowProgressIsNot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answers");
        // The server takes the request and never answers: the limit gives it up.
        QTest::newRow("silent, JSON") << "json" << false;
        // A body that keeps coming, in pieces, for longer than the limit: each piece is progress.
        QTest::newRow("slow body, JSON") << "slow" << true;
        // A download may wait longer than other requests before the first byte.
        QTest::newRow("download waits longer") << "bytes" << true;
        QTest::newRow("send waits longer") << "send" << true;
    }

    void stalledServerIsGivenUpSlowProgressIsNot()
    {
        QFETCH(QString, kind);
        QFETCH(bool, answers);
        // The first limit, 300 ms, applies to ordinary requests, and the second, 20 seconds, to
        // downloads and sends.
        http->setStallLimitsMs(300, 20000);
        std::vector<Exchange> silent;
        server->setHandler([&silent, kind](const Exchange &exchange) {
            if (kind == "json") {
                silent.push_back(exchange); // never answered
                return;
            }
            ScriptedResponse response = ScriptedResponse::json(R"({"ok":true})");
            if (kind == "slow") {
                response.body.clear();
                // Nine pieces at 150 ms each take about 1350 ms, well over the 300 ms limit, while
                // each single gap stays under it. The two trailing spaces are allowed after a JSON
                // value, so the joined body is still {"ok":true}.
                for (const char *piece : {"{\"ok\"", ":", "t", "r", "u", "e", "}", " ", " "})
                    response.chunks.append(Chunk{piece, 150});
            } else {
                // Three times the short limit and far below the long one, so getBytes and sendJson
                // pass only if they really use the longer limit.
                response.delayMs = 900;
            }
            exchange.respond(response);
        });
        std::optional<Failure> failure;
        if (kind == "bytes")
            failure = failureOf(http->getBytes(QStringLiteral("/v1/file")));
        else if (kind == "send")
            failure = failureOf(http->sendJson(QStringLiteral("/v1/send"), QJsonObject{}));
        else
            failure = failureOf(http->getJson(QStringLiteral("/v1/folders")));
        if (answers) {
            // The message is read only if there is a failure, since an empty optional must not be
            // dereferenced.
            QVERIFY2(!failure, failure ? qPrintable(failure->message()) : "");
        } else {
            QVERIFY(failure);
            // Giving up on a stalled server looks to the caller just like having no connection.
            QCOMPARE(failure->message(), texts::noConnection);
            QVERIFY(!failure->unauthorized());
        }
        // Must hold after a timeout as well as after an answer, or an abandoned request would keep
        // the client busy for good.
        QVERIFY(!http->busy());
    }

    void refreshThatCouldNotBeTriedFailsEveryWaiterWithItsReason()
    {
        // The stored refresh token could not be read: no verdict on the session, so no 401.
        server->route("GET", "/v1/me", ScriptedResponse::json(R"({"error":"Não autorizado."})", 401));
        int calls = 0;
        http->setOnUnauthorized([&calls]() -> QCoro::Task<bool> {
            ++calls;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(200);
            co_await timer;
            // Unlike other exceptions, a Failure from the callback takes the place of the 401, so
            // callers learn why the refresh could not run and do not take the session for ended.
            throw Failure(QStringLiteral("chaveiro trancado"));
        });
        // Both requests are started before either is awaited, and the 200 ms pause in the callback
        // lets the second 401 join the refresh begun for the first.
        auto first = http->getJson(QStringLiteral("/v1/me"));
        auto second = http->getJson(QStringLiteral("/v1/me"));
        for (auto *task : {&first, &second}) {
            const auto failure = failureOf(std::move(*task));
            QVERIFY(failure);
            QVERIFY(!failure->unauthorized());
            QCOMPARE(failure->message(), QStringLiteral("chaveiro trancado"));
        }
        QCOMPARE(calls, 1);
    }

    void refreshAfterTheLastOneFinishedStartsAnother()
    {
        server->route("GET", "/v1/me", ScriptedResponse::json("{}", 401));
        int calls = 0;
        http->setOnUnauthorized([&calls]() -> QCoro::Task<bool> {
            ++calls;
            co_return false;
        });
        QVERIFY(failureOf(http->getJson(QStringLiteral("/v1/me"))));
        QVERIFY(failureOf(http->getJson(QStringLiteral("/v1/me"))));
        // A refresh is shared only while it runs. Its result is not kept, so the second request,
        // sent after the first had finished, asks again.
        QCOMPARE(calls, 2);
    }

    // The program only starts itself again while nothing waits for an answer.
    void busyUntilTheAnswerArrives_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("error") << 500;
        // Status 0 marks the row in which the server never answers; the test turns it into
        // noAnswer, and the response itself is given 200.
        QTest::newRow("no answer") << 0;
    }

    void busyUntilTheAnswerArrives()
    {
        QFETCH(int, status);
        ScriptedResponse response = ScriptedResponse::json("{}", status ? status : 200);
        response.noAnswer = status == 0;
        // Leaves time to see the client busy between the arrival of the request and its answer.
        response.delayMs = 300;
        server->route("POST", "/v1/actions", response);
        QVERIFY(!http->busy());
        QCoro::Task<QJsonObject> task = http->postJson(QStringLiteral("/v1/actions"), QJsonObject{});
        // Runs the event loop until the server has the request, so the next check looks at a
        // request that is really in progress.
        QTRY_COMPARE(server->requests().size(), 1);
        QVERIFY(http->busy());
        const std::optional<Failure> failure = failureOf(std::move(task));
        // Only the 200 row may succeed. The 500 and the missing answer must both fail, and both
        // must still clear the busy state.
        QCOMPARE(bool(failure), status != 200);
        QVERIFY(!http->busy());
    }

    void urlReplacesBasePathAndQuery()
    {
        EngineHttp other(QUrl(QStringLiteral("https://api.example.com/ignored/?x=1")));
        // Both the path "/ignored/" and the query "x=1" of the base address must vanish; only its
        // scheme and host are kept.
        QCOMPARE(other.urlFor(QStringLiteral("/v1/me"), {}).toString(),
                 QStringLiteral("https://api.example.com/v1/me"));
        // Compared in encoded form, because toString() may show some escapes decoded. The space
        // becomes %20 and not a plus sign, and the ã becomes its two UTF-8 bytes, %C3%A3.
        QCOMPARE(other.urlFor(QStringLiteral("/v1/contacts"), Query{{"q", "joão silva"}, {"limit", "20"}})
                     .toEncoded(),
                 QByteArray("https://api.example.com/v1/contacts?q=jo%C3%A3o%20silva&limit=20"));
    }
};

QTEST_GUILESS_MAIN(EngineHttpTest)
#include "test_engine_http.moc"
