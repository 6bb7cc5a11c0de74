/*
 * Runs the stream of mailbox events against a scripted HTTP server, through the HTTP client and
 * the repository that the program uses. For each test, init() builds server, client, repository
 * and stream anew, and cleanup() takes them down in the reverse order. The stream sends no request
 * until listen() is called, so a test first scripts the server and attaches its signal spies, then
 * listens. Reconnect waits are a few milliseconds long, which lets a short pause prove that no
 * further request comes.
 */
#include "core/network/engine_http.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_event_stream_impl.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace std::chrono_literals;

namespace {

const QString kMailbox = QStringLiteral("ana@x.com");

// A spy stores each emission as a list of QVariant; the event is the first argument. The order of
// emission is kept, so whole sequences can be compared.
QList<MailEvent> eventsOf(const QSignalSpy &spy)
{
    QList<MailEvent> out;
    for (const QList<QVariant> &arguments : spy)
        out.append(qvariant_cast<MailEvent>(arguments.at(0)));
    return out;
}

// Gives the scheduled waits as plain millisecond counts, in the order they were announced.
QList<qint64> delaysOf(const QSignalSpy &spy)
{
    QList<qint64> out;
    for (const QList<QVariant> &arguments : spy)
        out.append(arguments.at(0).toLongLong());
    return out;
}

// The final true keeps the connection open after the text. With false the response would end, and
// the stream would take that as a lost connection and reconnect.
ScriptedResponse eventsThenHold(const QByteArray &text)
{
    return ScriptedResponse::events({Chunk{text}}, true);
}

// Marks the end of a scripted text with a folder name that no other event uses, so a test can tell
// when all earlier events have been read.
const QByteArray kSentinel = "event: mailbox\ndata: {\"folder\":\"END\"}\n\n";

} // namespace

class MailEventsTest : public QObject
{
    Q_OBJECT

private:
    // Declared in order of dependency: the data source gets a plain pointer to the client, and the
    // stream comes from the repository. Members are destroyed in reverse, so the users go before
    // what they use.
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;
    std::unique_ptr<MailRepositoryImpl> repo;
    std::unique_ptr<MailEventStream> stream;

    // The real waits scaled down a thousand times: 2, 4, 8, 16, 32, then 60 ms.
    void makeRepository(ReconnectDelays delays = ReconnectDelays{2ms, 60ms})
    {
        repo = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(http.get(), kMailbox), delays);
    }

    // Reaches what the interface does not offer, such as reconnectScheduled and isClosed(). The
    // cast gives null for another type or an empty stream, which is why init() checks it once for
    // all tests.
    MailEventStreamImpl *impl() const { return qobject_cast<MailEventStreamImpl *>(stream.get()); }

private slots:
    // If a check fails here, QtTest skips the test function, so no test runs with a half-built
    // fixture.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
        makeRepository();
        stream = repo->events();
        QVERIFY(impl());
    }

    void cleanup()
    {
        stream.reset();
        repo.reset();
        http.reset();
        server.reset();
        // Objects released with deleteLater() are normally destroyed when control returns to the
        // event loop. Flushing those deletions now keeps leftovers of one test from living on into
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void nothingBeforeListen()
    {
        server->route("GET", "/v1/events", eventsThenHold(""));
        QTest::qWait(20);
        QCOMPARE(server->requests().size(), 0);
    }

    // Only events named "mailbox" count. The folder is taken from a JSON object whose "folder" is
    // a text; whatever else the data holds, the event still means a change and falls back to
    // "INBOX".
    void mapping_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("folder named in JSON")
            << QByteArray("event: mailbox\ndata: {\"folder\":\"[Gmail]/Enviados\"}\n\n") << QStringList{"[Gmail]/Enviados"};
        QTest::newRow("data not JSON") << QByteArray("event: mailbox\ndata: INBOX changed\n\n") << QStringList{"INBOX"};
        QTest::newRow("JSON without folder") << QByteArray("event: mailbox\ndata: {\"uid\":3}\n\n") << QStringList{"INBOX"};
        QTest::newRow("folder not a text") << QByteArray("event: mailbox\ndata: {\"folder\":7}\n\n") << QStringList{"INBOX"};
        QTest::newRow("JSON list") << QByteArray("event: mailbox\ndata: [\"Spam\"]\n\n") << QStringList{"INBOX"};
        // A named event without a data line still reports a change in the inbox.
        QTest::newRow("empty data") << QByteArray("event: mailbox\n\n") << QStringList{"INBOX"};
        QTest::newRow("unnamed event ignored") << QByteArray("data: {\"folder\":\"Spam\"}\n\n") << QStringList{};
        QTest::newRow("other names ignored") << QByteArray("event: ping\ndata: x\n\n: comment\n\n") << QStringList{};
        QTest::newRow("two in a row")
            << QByteArray("event: mailbox\ndata: {\"folder\":\"A\"}\n\nevent: mailbox\ndata: {\"folder\":\"B\"}\n\n")
            << QStringList{"A", "B"};
    }
    // Sends the row's text followed by the sentinel over one held connection. For ignored events
    // the expected list then holds just the sentinel, which proves they were passed over rather
    // than still on their way.
    void mapping()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, folders);
        server->route("GET", "/v1/events", eventsThenHold(text + kSentinel));
        QSignalSpy spy(stream.get(), &MailEventStream::event);
        stream->listen();
        // The sentinel comes last: once it is here, everything before it has been handled.
        QTRY_VERIFY(!spy.isEmpty() && eventsOf(spy).last() == MailEvent(FolderChanged{"END"}));
        QList<MailEvent> expected;
        for (const QString &folder : folders)
            expected.append(FolderChanged{folder});
        expected.append(FolderChanged{"END"});
        // The "open" of the first connection adds nothing.
        QCOMPARE(eventsOf(spy), expected);
        // The held connection never ends, so a second request here would mean a needless
        // reconnect.
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().first().queryItems(), (QList<std::pair<QString, QString>>{{"mailbox", kMailbox}}));
        QCOMPARE(server->requests().first().header("accept"), QByteArray("text/event-stream"));
    }

    // Both names end the stream: the matching event is emitted, then finished, and no reconnect
    // follows.
    void finishing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<MailEvent>("expected");
        QTest::newRow("expired") << QByteArray("expired") << MailEvent(EventsSessionExpired{});
        QTest::newRow("mailbox password") << QByteArray("mailbox_password") << MailEvent(MailboxPasswordExpired{});
    }
    // The sentinel follows the finishing event in the same text, so it may already have been
    // received when the stream closes. It must still not be emitted, hence the single expected
    // event.
    void finishing()
    {
        QFETCH(QByteArray, name);
        QFETCH(MailEvent, expected);
        server->route("GET", "/v1/events",
                      eventsThenHold("event: " + name + "\ndata: \n\n" + kSentinel));
        QSignalSpy events(stream.get(), &MailEventStream::event);
        QSignalSpy finished(stream.get(), &MailEventStream::finished);
        stream->listen();
        QTRY_COMPARE(finished.size(), 1);
        // Nothing after the finishing event, and the connection is closed for good.
        QCOMPARE(eventsOf(events), QList<MailEvent>{expected});
        QTRY_COMPARE(server->openConnections(), 0);
        // Twenty times the first reconnect wait of 2 ms, long enough for a wrongly scheduled
        // attempt to reach the server.
        QTest::qWait(40);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(events.size(), 1);
        QVERIFY(impl()->isClosed());
    }

    // A 401 first asks the client's refresh hook. As the hook answers false, the stream reports an
    // expired session and finishes, instead of retrying as it does for a 503.
    void unauthorizedThatCannotBeRefreshed()
    {
        bool refreshAsked = false;
        http->setOnUnauthorized([&refreshAsked]() -> QCoro::Task<bool> {
            refreshAsked = true;
            co_return false;
        });
        server->route("GET", "/v1/events", ScriptedResponse::json(R"({"error":"Sessão expirada."})", 401));
        QSignalSpy events(stream.get(), &MailEventStream::event);
        QSignalSpy finished(stream.get(), &MailEventStream::finished);
        stream->listen();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(refreshAsked);
        QCOMPARE(eventsOf(events), QList<MailEvent>{EventsSessionExpired{}});
        QTest::qWait(40);
        QCOMPARE(server->requestsTo("/v1/events").size(), 1);
    }

    void otherErrorStatusReconnects()
    {
        // The queued answer is used up by the first request; the route then answers the second.
        server->queue("GET", "/v1/events", ScriptedResponse::json(R"({"error":"x"})", 503));
        server->route("GET", "/v1/events", eventsThenHold(""));
        QSignalSpy events(stream.get(), &MailEventStream::event);
        QSignalSpy delays(impl(), &MailEventStreamImpl::reconnectScheduled);
        stream->listen();
        // After the reconnect the inbox is re-read: a FolderChanged for "INBOX".
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(eventsOf(events), QList<MailEvent>{FolderChanged{"INBOX"}});
        QCOMPARE(delaysOf(delays), QList<qint64>{2});
        QCOMPARE(server->requests().size(), 2);
    }

    // The wait doubles after each failed attempt and is capped: 2, 4, 8, 16, 32, then 60 because
    // 64 would exceed the limit. Failed attempts emit no mail event.
    void backOffWhileUnreachable()
    {
        // A port nobody listens on.
        QTcpServer probe;
        // Listening briefly makes the system pick a free port; after close() connections to it are
        // refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        EngineHttp unreachable(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        repo = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(&unreachable, kMailbox),
                                                    ReconnectDelays{2ms, 60ms});
        stream = repo->events();
        QSignalSpy delays(impl(), &MailEventStreamImpl::reconnectScheduled);
        QSignalSpy events(stream.get(), &MailEventStream::event);
        stream->listen();
        // The first eight waits add up to 242 ms before the ninth is scheduled; the rest of the
        // limit is room for the connection attempts themselves.
        QTRY_VERIFY_WITH_TIMEOUT(delays.size() >= 9, 10000);
        // Stops further attempts before the local client goes out of scope. The spy keeps its
        // records after the sender is gone, and more than nine may have arrived, so only the first
        // nine are compared.
        stream.reset();
        QCOMPARE(delaysOf(delays).mid(0, 9), (QList<qint64>{2, 4, 8, 16, 32, 60, 60, 60, 60}));
        QVERIFY(events.isEmpty());
    }

    void backToFirstWaitAfterOpen()
    {
        int count = 0;
        // Requests 1, 4 and 5 open the stream, while 2 and 3 fail. Without the reset on opening,
        // the wait after request 4 would be 16 instead of 2.
        server->setHandler([&count](const Exchange &exchange) {
            ++count;
            if (count == 1)
                exchange.respond(ScriptedResponse::events({}, false)); // opens, then ends
            else if (count <= 3)
                exchange.respond(ScriptedResponse::json("{}", 503));
            else if (count == 4)
                exchange.respond(ScriptedResponse::events({Chunk{": hi\n\n"}}, false));
            else
                exchange.respond(ScriptedResponse::events({}, true));
        });
        QSignalSpy delays(impl(), &MailEventStreamImpl::reconnectScheduled);
        QSignalSpy events(stream.get(), &MailEventStream::event);
        stream->listen();
        QTRY_COMPARE(count, 5);
        QTRY_COMPARE(events.size(), 2);
        // 2 after the first end, then 4 and 8 while unreachable, then 2 again after an "open".
        QCOMPARE(delaysOf(delays), (QList<qint64>{2, 4, 8, 2}));
        // Only the "open"s after a reconnect re-read the inbox.
        QCOMPARE(eventsOf(events), (QList<MailEvent>{FolderChanged{"INBOX"}, FolderChanged{"INBOX"}}));
    }

    // Cancelling closes the connection without emitting finished, which is kept for an end that
    // the server causes. Waiting for the sentinel first makes sure that the connection is really
    // open.
    void cancelClosesAndStops()
    {
        server->route("GET", "/v1/events", eventsThenHold(kSentinel));
        QSignalSpy events(stream.get(), &MailEventStream::event);
        QSignalSpy finished(stream.get(), &MailEventStream::finished);
        stream->listen();
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(server->openConnections(), 1);
        stream->cancel();
        QTRY_COMPARE(server->openConnections(), 0);
        QTest::qWait(40);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(events.size(), 1);
        QVERIFY(finished.isEmpty());
    }

    void deletedWhileReconnectWaits()
    {
        // A wait of 300 ms leaves time to delete the stream while the reconnect is still pending.
        // The later pause of 400 ms goes past it, so a timer that outlived the stream would show
        // as a second request.
        makeRepository(ReconnectDelays{300ms, 600ms});
        stream = repo->events();
        server->route("GET", "/v1/events", ScriptedResponse::json("{}", 503));
        QSignalSpy delays(impl(), &MailEventStreamImpl::reconnectScheduled);
        stream->listen();
        QTRY_COMPARE(delays.size(), 1);
        QCOMPARE(server->requests().size(), 1);
        stream.reset();
        QTest::qWait(400);
        QCOMPARE(server->requests().size(), 1);
    }

    void deletedWhileConnecting()
    {
        std::optional<Exchange> held;
        // Keeps a copy of the exchange without answering, which leaves the request in flight while
        // the stream is deleted. The answer sent afterwards must neither revive the stream nor
        // leave the connection open.
        server->setHandler([&held](const Exchange &exchange) { held = exchange; });
        stream->listen();
        QTRY_VERIFY(held.has_value());
        stream.reset();
        held->respond(eventsThenHold("event: mailbox\ndata: {}\n\n"));
        QTRY_COMPARE(server->openConnections(), 0);
        QTest::qWait(40);
        QCOMPARE(server->requests().size(), 1);
    }

    // Once created, the stream works without the repository that made it. The HTTP client stays
    // alive throughout.
    void repositoryMayGoFirst()
    {
        server->route("GET", "/v1/events", eventsThenHold(kSentinel));
        QSignalSpy events(stream.get(), &MailEventStream::event);
        repo.reset();
        stream->listen();
        QTRY_COMPARE(events.size(), 1);
    }

    // The listener destroys the stream while its signal is still being emitted. The stream must
    // not touch its own members after that emission, and the events "B" and "expired" from the
    // same text must not be delivered.
    void listenerDeletesStreamOnEvent()
    {
        server->route("GET", "/v1/events",
                      eventsThenHold("event: mailbox\ndata: {\"folder\":\"A\"}\n\n"
                                     "event: mailbox\ndata: {\"folder\":\"B\"}\n\nevent: expired\n\n"));
        QList<MailEvent> seen;
        connect(stream.get(), &MailEventStream::event, this, [this, &seen](const MailEvent &event) {
            seen.append(event);
            stream.reset();
        });
        stream.get()->listen();
        QTRY_VERIFY(!stream);
        QTRY_COMPARE(server->openConnections(), 0);
        QCOMPARE(seen, QList<MailEvent>{FolderChanged{"A"}});
    }
};

QTEST_GUILESS_MAIN(MailEventsTest)
#include "test_mail_events.moc"
