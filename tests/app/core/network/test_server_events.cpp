/*
 * Checks how server-sent events travel from raw bytes to a listener. The first tests feed bytes
 * straight to the parser; the others run a real HTTP client against a scripted local server and
 * compare a log of what the listener saw. Each stream test scripts the answer first, then creates
 * the stream, attaches a listener and calls listen(), because that call is what sends the request.
 * A log ends with one closing entry, ended or failed, unless the stream was cancelled, which must
 * leave it empty.
 */
#include "core/network/engine_http.h"
#include "core/network/server_event_stream.h"
#include "core/network/sse_parser.h"
#include "support/await_task.h"
#include "support/scripted_server.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

using Events = QList<ServerEvent>;

namespace {

// Gives the parser all the bytes in one call; the split test uses this result as its reference.
Events parseWhole(const QByteArray &bytes)
{
    SseParser parser;
    return parser.feed(bytes);
}

// What a listener saw, in order: events by name and data, then how the stream ended.
struct Recorder : QObject
{
    QStringList log;
    bool finished = false;

    // Must run before listen(), or early events would be missed. The recorder is the context
    // object of each connection, so they break when it is destroyed; in the tests that happens
    // before the stream goes, as it is declared later.
    void attach(ServerEventStream *stream)
    {
        connect(stream, &ServerEventStream::event, this, [this](const ServerEvent &e) {
            log << e.name + u'|' + e.data;
        });
        // The last field is the unauthorized flag as 0 or 1, so a plain server error reads
        // "failed:Erro 500:0" and a refused login "failed:Erro 401:1".
        connect(stream, &ServerEventStream::failed, this, [this](const Failure &f) {
            log << QStringLiteral("failed:%1:%2").arg(f.message()).arg(f.unauthorized());
            finished = true;
        });
        connect(stream, &ServerEventStream::ended, this, [this] {
            log << QStringLiteral("ended");
            finished = true;
        });
    }
};

// Mixes the three line endings (CRLF, LF and lone CR) with a comment, joined data lines, an event
// with empty data and text of two and three bytes per character. It holds four complete events;
// the fifth has no blank line after it and must never come out.
const QByteArray kSample = "event: mailbox\r\ndata: {\"folder\":\"Caixa de Saída/Ação\"}\r\n\r\n"
                           ": keep-alive\n\n"
                           "data: a\ndata: b\n\n"
                           "event: expired\rdata:\r\r"
                           "event: mailbox\ndata: {\"folder\":\"日本\"}\n\n"
                           "event: unterminated\ndata: x\n";

} // namespace

class ServerEventsTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the client so that it would also be destroyed after it, the order cleanup()
    // follows.
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;

private slots:
    // Runs before each test, so routes, tokens and recorded requests never leak from one test to
    // the next. The server starts first because the client needs its base URL.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
    }

    // The client goes first, while the server it may still be connected to is alive.
    void cleanup()
    {
        http.reset();
        server.reset();
    }

    // Each row is a whole body and the exact events it must give. An empty list means that the
    // lines were read but nothing was due to be sent out.
    void lineRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Events>("expected");
        QTest::newRow("named event with json")
            << QByteArray("event:mailbox\ndata:{\"folder\":\"INBOX\"}\n\n")
            << Events{{"mailbox", R"({"folder":"INBOX"})"}};
        // Data lines are joined with nothing between them, so a and b give "ab". With no event
        // line the name is "message".
        QTest::newRow("data lines joined") << QByteArray("data: a\ndata: b\n\n") << Events{{"message", "ab"}};
        QTest::newRow("comment only") << QByteArray(": hello\n\n") << Events{};
        QTest::newRow("id and retry ignored") << QByteArray("id: 4\nretry: 10\n\n") << Events{};
        // Only the ends are trimmed: the space inside "x y" stays.
        QTest::newRow("white space trimmed") << QByteArray("event:  open  \ndata:   x y  \n\n") << Events{{"open", "x y"}};
        // An event line alone is enough for an event, with empty data. A CRLF must count as one
        // line end here; read as two, it would add a blank line.
        QTest::newRow("crlf and cr") << QByteArray("event: a\r\n\r\nevent: b\r\r") << Events{{"a", ""}, {"b", ""}};
        // A blank line sends something only if a field came before it, so the extra ones give no
        // empty events.
        QTest::newRow("blank lines between") << QByteArray("\n\n\ndata: 1\n\n\n") << Events{{"message", "1"}};
        // The second event has no name of its own and must fall back to "message", not keep "a"
        // from the first.
        QTest::newRow("name resets between events")
            << QByteArray("event: a\ndata: 1\n\ndata: 2\n\n") << Events{{"a", "1"}, {"message", "2"}};
        // One line end closes the data line, but only a blank line closes the event, so the end of
        // the input drops it.
        QTest::newRow("unterminated last event") << QByteArray("event: a\ndata: 1\n") << Events{};
        // Neither a capital letter nor a leading space is forgiven: both lines are unknown fields
        // and are skipped.
        QTest::newRow("field names are exact") << QByteArray("Event: a\n data: b\n\n") << Events{};
    }
    void lineRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(Events, expected);
        QCOMPARE(parseWhole(body), expected);
    }

    // The network may cut the body anywhere, so the parser must carry unfinished lines, characters
    // and line ends from one call to the next.
    void splitAtEveryByteGivesTheSameEvents()
    {
        const Events whole = parseWhole(kSample);
        // Pins the reference itself first; otherwise two equally wrong results would still compare
        // as equal.
        QCOMPARE(whole.size(), 4);
        QCOMPARE(whole.at(0).data, QStringLiteral(R"({"folder":"Caixa de Saída/Ação"})"));
        QCOMPARE(whole.at(3).data, QStringLiteral(R"({"folder":"日本"})"));
        // Both ends are included, so one of the two parts is empty at the first and last cut. Cuts
        // between CR and LF matter most: a parser that took the late LF for a blank line would
        // send the event too early.
        for (qsizetype cut = 0; cut <= kSample.size(); ++cut) {
            SseParser parser;
            Events got = parser.feed(QByteArrayView(kSample).first(cut));
            got += parser.feed(QByteArrayView(kSample).sliced(cut));
            QVERIFY2(!parser.hasError(), qPrintable(QString::number(cut)));
            QVERIFY2(got == whole, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
        // Every boundary at once: even a three-byte character arrives in three calls.
        SseParser byteByByte;
        Events got;
        for (char c : kSample)
            got += byteByByte.feed(QByteArrayView(&c, 1));
        QCOMPARE(got, whole);
    }

    void malformedUtf8IsAnError()
    {
        SseParser parser;
        QVERIFY(parser.feed("data: ok\n\n").size() == 1);
        // The bytes FF and FE occur nowhere in UTF-8, so the event is withheld instead of being
        // passed on with damaged text.
        QVERIFY(parser.feed("data: \xff\xfe\n\n").isEmpty());
        QVERIFY(parser.hasError());
        // The error is final for this parser: even a well-formed event gives nothing afterwards.
        QVERIFY(parser.feed("data: later\n\n").isEmpty());
    }

    void openFirstThenEventsThenEnd()
    {
        // Seven-byte pieces ignore lines and characters, which puts the splitting test through the
        // real network path as well.
        QList<Chunk> chunks;
        for (qsizetype i = 0; i < kSample.size(); i += 7)
            chunks.append(Chunk{kSample.mid(i, 7), 2});
        server->route("GET", "/v1/events", ScriptedResponse::events(chunks));
        http->setAccessToken(QStringLiteral("t1"));
        auto stream = http->events(Query{{"mailbox", "ana@ostrel.test"}});
        Recorder recorder;
        recorder.attach(stream.get());
        QVERIFY(server->requests().isEmpty()); // nothing is sent before listen
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        // The sample has no event called open: the stream adds that one itself, ahead of the body.
        // The unterminated event at the end is dropped without turning the normal end into a
        // failure.
        QCOMPARE(recorder.log, QStringList({
            "open|",
            R"(mailbox|{"folder":"Caixa de Saída/Ação"})",
            "message|ab",
            "expired|",
            R"(mailbox|{"folder":"日本"})",
            "ended",
        }));
        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        // The at sign in the mailbox must be percent-encoded, so the raw query is compared, not a
        // decoded one.
        QCOMPARE(request.rawQuery, QByteArray("mailbox=ana%40ostrel.test"));
        QCOMPARE(request.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer t1"));
    }

    void openStreamsLeaveRoomForRequests()
    {
        // One stream per watched mailbox and one for the open mailbox, held open for good: more
        // than the six connections an HTTP client keeps to one server.
        server->route("GET", "/v1/events", ScriptedResponse::events({Chunk{": open\n\n", 0}}, true));
        server->route("GET", "/v1/folders", ScriptedResponse::json(R"({"folders":[]})"));
        // Keeps all eight streams alive until the test returns; destroying one would free the
        // connection that the test needs occupied.
        std::vector<std::unique_ptr<ServerEventStream>> streams;
        for (int i = 0; i < 8; ++i) {
            streams.push_back(http->events(Query{{"mailbox", QStringLiteral("caixa%1@ostrel.test").arg(i)}}));
            streams.back()->listen();
        }
        auto streaming = [&] {
            int count = 0;
            for (const RecordedRequest &request : server->requests())
                count += request.path == "/v1/events" ? 1 : 0;
            return count;
        };
        // All eight requests must reach the server at the same time. With a limit of six, two
        // would wait for a stream that never ends and the count would stop at 6.
        QTRY_COMPARE(streaming(), 8);
        // An ordinary request still goes out and is answered.
        const QJsonObject answer = awaitTask(http->getJson(QStringLiteral("/v1/folders")), 5000);
        QVERIFY(answer.contains(QStringLiteral("folders")));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("server error") << 500 << false << QStringList{"failed:Erro 500:0"};
        // The message comes from the status alone: the error text in the body does not appear in
        // it.
        QTest::newRow("forbidden with error body") << 403 << false << QStringList{"failed:Erro 403:0"};
        // The second chunk, "data: 2", is cut off before its blank line, so only the first message
        // is logged before the failure.
        QTest::newRow("dropped mid-body") << 200 << true
                                          << QStringList{"open|", "message|1", "failed:Conexão de eventos caiu.:0"};
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(bool, drop);
        QFETCH(QStringList, expected);
        // Status 200 picks an event body that can be dropped part way; other statuses answer with
        // JSON and must fail without an open event.
        ScriptedResponse response = status == 200
            ? ScriptedResponse::events({Chunk{"data: 1\n\n", 0}, Chunk{"data: 2", 20}})
            : ScriptedResponse::json(R"({"error":"Proibido"})", status);
        response.dropMidBody = drop;
        server->route("GET", "/v1/events", response);
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, expected);
    }

    void noConnection()
    {
        // Borrows a free port from the system and closes it again, which gives an address on this
        // computer where the connection is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        EngineHttp offline(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        auto stream = offline.events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, QStringList{"failed:Sem conexão com o servidor.:0"});
    }

    void malformedBodyEndsTheStream()
    {
        // C3 starts a two-byte character, but 28 cannot continue one. The parser's error must end
        // the stream with the same message as a lost connection.
        server->route("GET", "/v1/events",
                      ScriptedResponse::events({Chunk{"data: 1\n\n", 0}, Chunk{"data: \xc3\x28\n\n", 5}}, true));
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, QStringList({"open|", "message|1", "failed:Conexão de eventos caiu.:0"}));
        // Reporting the failure is not enough: the stream must also let go of its connection, or
        // it would keep one occupied for nothing.
        QTRY_COMPARE(server->openConnections(), 0);
    }

    void silentConnectionCountsAsDropped()
    {
        // The comment proves that the body has started but gives no event. After it nothing more
        // comes, and the 150 ms of silence must end the stream.
        server->route("GET", "/v1/events", ScriptedResponse::events({Chunk{": hi\n", 0}}, true));
        auto stream = http->events();
        stream->setSilenceTimeout(std::chrono::milliseconds(150));
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, QStringList({"open|", "failed:Conexão de eventos caiu.:0"}));
        QTRY_COMPARE(server->openConnections(), 0);
    }

    void aHeadThatNeverComesCountsAsDropped()
    {
        // The service accepts the connection, reads the request and then stalls before the
        // status line: without a deadline from the moment of sending, the stream would wait
        // for good and its mailbox would never get live updates again.
        QList<Exchange> held;
        // Storing the exchange without answering keeps the request pending.
        server->setHandler([&held](const Exchange &exchange) { held.append(exchange); });
        auto stream = http->events();
        stream->setSilenceTimeout(std::chrono::milliseconds(150));
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QVERIFY(server->waitForRequests(1));
        QTRY_VERIFY(recorder.finished);
        // No open entry here: that event needs the response head, which never arrived.
        QCOMPARE(recorder.log, QStringList{"failed:Conexão de eventos caiu.:0"});
        QTRY_COMPARE(server->openConnections(), 0);
    }

    void trafficKeepsASlowStreamAlive()
    {
        QList<Chunk> chunks;
        // Comments give no events, so the silence timer has to restart on received bytes. One that
        // waited for events would see nothing until the last chunk.
        for (int i = 0; i < 6; ++i)
            chunks.append(Chunk{": tick\n", 60});
        chunks.append(Chunk{"data: done\n\n", 60});
        server->route("GET", "/v1/events", ScriptedResponse::events(chunks));
        auto stream = http->events();
        stream->setSilenceTimeout(std::chrono::milliseconds(200));
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, QStringList({"open|", "message|done", "ended"}));
    }

    void cancelWhileConnectingGivesNothing()
    {
        QList<Exchange> held;
        server->setHandler([&held](const Exchange &exchange) { held.append(exchange); });
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        // Waits until the request has arrived, so the cancel falls between sending and the answer.
        QVERIFY(server->waitForRequests(1));
        stream->cancel();
        // Answers after the cancel, to prove that a late response is not delivered.
        for (const Exchange &exchange : held)
            exchange.respond(ScriptedResponse::events({Chunk{"data: late\n\n", 0}}));
        QTest::qWait(100);
        // Cancelling is silent: the listener gets neither ended nor failed, since it asked for the
        // stop itself.
        QVERIFY(recorder.log.isEmpty());
        QTRY_COMPARE(server->openConnections(), 0);
    }

    void cancelDuringRefreshGivesNothing()
    {
        server->route("GET", "/v1/events", ScriptedResponse::empty(401));
        bool release = false;
        // Stands in for a slow token refresh: it checks the flag every 10 ms, so the test decides
        // when the refresh ends.
        http->setOnUnauthorized([&release]() -> QCoro::Task<bool> {
            while (!release) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(10);
                co_await timer;
            }
            co_return true;
        });
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QVERIFY(server->waitForRequests(1));
        // Gives the 401 time to come back and start the refresh before the cancel.
        QTest::qWait(50);
        stream->cancel();
        release = true;
        // Lets the refresh finish while the local flag it refers to still exists, and leaves time
        // for a wrong retry to show up.
        QTest::qWait(100);
        QVERIFY(recorder.log.isEmpty());
        // The refresh reports success, yet no second request may follow, because the stream was
        // cancelled meanwhile.
        QCOMPARE(server->requests().size(), 1);
    }

    void unauthorizedRefreshesOnceAndReconnects()
    {
        // Queued answers are used up in order: the first request gets the 401 and the retry gets
        // the events.
        server->queue("GET", "/v1/events", ScriptedResponse::empty(401));
        server->queue("GET", "/v1/events", ScriptedResponse::events({Chunk{"event: mailbox\ndata: {}\n\n", 0}}));
        http->setAccessToken(QStringLiteral("old"));
        int calls = 0;
        http->setOnUnauthorized([this, &calls]() -> QCoro::Task<bool> {
            ++calls;
            // The new token must be set before the callback returns true, because the retry reads
            // it from the client.
            http->setAccessToken(QStringLiteral("new"));
            co_return true;
        });
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        // The first 401 leaves no trace: the listener sees a single open, as if the first attempt
        // had worked.
        QCOMPARE(recorder.log, QStringList({"open|", "mailbox|{}", "ended"}));
        QCOMPARE(calls, 1);
        QCOMPARE(server->requests().size(), 2);
        QCOMPARE(server->requests().at(1).header("authorization"), QByteArray("Bearer new"));
    }

    void unauthorizedThatCannotBeRefreshed_data()
    {
        QTest::addColumn<bool>("refreshWorks");
        QTest::addColumn<int>("expectedRequests");
        // A failed refresh ends after the first request; a refresh that works allows one retry,
        // and a second 401 is final.
        QTest::newRow("refresh fails") << false << 1;
        QTest::newRow("retry is 401 again") << true << 2;
    }
    void unauthorizedThatCannotBeRefreshed()
    {
        QFETCH(bool, refreshWorks);
        QFETCH(int, expectedRequests);
        server->route("GET", "/v1/events", ScriptedResponse::json(R"({"error":"x"})", 401));
        int calls = 0;
        http->setOnUnauthorized([&calls, refreshWorks]() -> QCoro::Task<bool> {
            ++calls;
            co_return refreshWorks;
        });
        auto stream = http->events();
        Recorder recorder;
        recorder.attach(stream.get());
        stream->listen();
        QTRY_VERIFY(recorder.finished);
        QCOMPARE(recorder.log, QStringList{"failed:Erro 401:1"});
        // One call in both rows: the 401 on the retry must not start another refresh, or the two
        // would loop for good.
        QCOMPARE(calls, 1);
        QCOMPARE(server->requests().size(), expectedRequests);
    }

    void listenerMayDeleteTheStreamFromASlot()
    {
        server->route("GET", "/v1/events",
                      ScriptedResponse::events({Chunk{"data: 1\n\ndata: 2\n\n", 0}}));
        // Takes the stream out of its unique_ptr because the slot deletes it; a second owner would
        // delete it twice.
        auto *stream = http->events().release();
        int seen = 0;
        connect(stream, &ServerEventStream::event, this, [&seen, stream](const ServerEvent &e) {
            // Skips the open event, so the delete happens while the body is being delivered.
            if (e.name == QLatin1String("message")) {
                ++seen;
                delete stream;
            }
        });
        stream->listen();
        // Both messages come in one chunk, so the second is already at hand when the first slot
        // deletes the stream. The stream must notice that it is gone and stop: the count stays at
        // 1.
        QTRY_COMPARE(seen, 1);
        QTest::qWait(50);
        QCOMPARE(seen, 1);
    }
};

QTEST_GUILESS_MAIN(ServerEventsTest)
#include "test_server_events.moc"
