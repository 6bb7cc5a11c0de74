// ostrel-test: keyring
// Runs on a private session bus (the keyring wrapper's dbus-run-session) with a notification
// server written here.
#include "app/features/desktop/log_capture.h"
#include "features/notifications/data/local_notifier.h"
#include "support/await_task.h"
#include "support/fake_notification_server.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The tests compare where each text ends up: the sender "Carlos Souza" becomes the summary, space
// and mailbox make the first line of the body, and `body` the line after it.
NewMailNotice notice(const QString &body = QStringLiteral("Reunião amanhã"), bool silent = false)
{
    return NewMailNotice{QStringLiteral("ana@ostrel.test"), QStringLiteral("Trabalho"),
                         QStringLiteral("Carlos Souza"), body, silent};
}

} // namespace

class TestLocalNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showSendsOneNotification_data();
    void showSendsOneNotification();
    void bodyIsEscapedOnlyForMarkupServers_data();
    void bodyIsEscapedOnlyForMarkupServers();
    void clickOnTheDefaultActionIsATap();
    void withoutServerFailuresAreOnlyLogged();
};

void TestLocalNotifier::initTestCase()
{
    // A skip raised in initTestCase() skips the whole class, so the test functions need no check
    // of their own.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run through ctest: dbus-run-session)");
}

void TestLocalNotifier::showSendsOneNotification_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("with sound") << false;
    QTest::newRow("silent") << true;
}

void TestLocalNotifier::showSendsOneNotification()
{
    QFETCH(bool, silent);
    FakeNotificationServer server;
    QVERIFY(server.registered());
    LocalNotifier notifier;
    // init() is awaited before show() so that the notifier is set up when the notice goes out.
    awaitTask(notifier.init());

    // show() is not awaited here, so its effect has to be polled for with QTRY_COMPARE.
    notifier.show(notice(QStringLiteral("Reunião amanhã"), silent));
    QTRY_COMPARE(server.calls.size(), 1);
    const FakeNotificationServer::Call call = server.calls.first();
    QCOMPARE(call.appName, QStringLiteral("Ostrel Mail"));
    QCOMPARE(call.appIcon, QStringLiteral("app.ostrel.mail"));
    QCOMPARE(call.summary, QStringLiteral("Carlos Souza"));
    QCOMPARE(call.body, QStringLiteral("Trabalho · ana@ostrel.test\nReunião amanhã"));
    // In the desktop notification protocol 0 asks for a new notification instead of replacing one
    // on screen.
    QCOMPARE(call.replacesId, 0u);
    // The action list alternates keys and labels, so two entries mean a single action, whose key
    // is "default".
    QVERIFY(call.actions.size() == 2 && call.actions.first() == QStringLiteral("default"));
    // A missing hint reads as false, so the "with sound" row passes whether the hint is absent or
    // set to false.
    QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), silent);
    QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(), silent ? QString() : QStringLiteral("message-new-email"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("app.ostrel.mail"));
    // Polled separately: the server may have recorded the call before the notifier has dealt with
    // the reply.
    QTRY_COMPARE(notifier.openCount(), 1);
}

void TestLocalNotifier::bodyIsEscapedOnlyForMarkupServers_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString subject = QStringLiteral("<b>Promo</b> & cia");
    QTest::newRow("plain") << QStringList{QStringLiteral("actions"), QStringLiteral("body")}
                           << QStringLiteral("Trabalho · ana@ostrel.test\n") + subject;
    // Only "body-markup" differs from the row above, so the escaping can depend on nothing else.
    // The same subject must arrive there untouched and here with its <, > and & as entities.
    QTest::newRow("markup") << QStringList{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}
                            << QStringLiteral("Trabalho · ana@ostrel.test\n&lt;b&gt;Promo&lt;/b&gt; &amp; cia");
}

void TestLocalNotifier::bodyIsEscapedOnlyForMarkupServers()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // The capabilities are fixed before init() runs, so the notifier finds them in place whenever
    // it asks.
    FakeNotificationServer server(capabilities);
    QVERIFY(server.registered());
    LocalNotifier notifier;
    awaitTask(notifier.init());
    notifier.show(notice(QStringLiteral("<b>Promo</b> & cia")));
    QTRY_COMPARE(server.calls.size(), 1);
    QCOMPARE(server.calls.first().body, body);
    QCOMPARE(server.calls.first().summary, QStringLiteral("Carlos Souza"));
}

void TestLocalNotifier::clickOnTheDefaultActionIsATap()
{
    FakeNotificationServer server;
    QVERIFY(server.registered());
    LocalNotifier notifier;
    awaitTask(notifier.init());
    QSignalSpy taps(&notifier.taps(), &NotifierTaps::tapped);

    notifier.show(notice());
    // The two notices differ only in the mailbox, which is what lets the argument of tapped() tell
    // them apart.
    NewMailNotice other = notice();
    other.mailbox = QStringLiteral("casa@ostrel.test");
    notifier.show(other);
    // Both must count as open before a click, as a click on an id the notifier does not hold is no
    // tap.
    QTRY_COMPARE(notifier.openCount(), 2);
    const uint first = server.calls.at(0).id;
    const uint second = server.calls.at(1).id;

    // The later notification is clicked first, so a notifier that answered with its oldest entry
    // would fail here.
    server.click(second);
    QTRY_COMPARE(taps.size(), 1);
    QCOMPARE(taps.at(0).at(0).toString(), QStringLiteral("casa@ostrel.test"));

    // Another action, or a notification of another program, is no tap.
    server.click(first, QStringLiteral("outra"));
    server.click(second + 100);
    // Closed notifications are forgotten; a late click finds nothing.
    server.closed(first);
    // Waiting for the count to drop from 2 to 1 makes sure the closing was handled before the late
    // click is sent.
    QTRY_COMPARE(notifier.openCount(), 1);
    server.click(first);
    // This valid click goes last as a marker: once its tap is seen, the three clicks that must be
    // ignored have had their turn. The short wait below catches a tap that comes even later.
    server.click(second);
    QTRY_COMPARE(taps.size(), 2);
    QTest::qWait(100);
    QCOMPARE(taps.size(), 2);
    QCOMPARE(taps.at(1).at(0).toString(), QStringLiteral("casa@ostrel.test"));
}

void TestLocalNotifier::withoutServerFailuresAreOnlyLogged()
{
    // The capture starts before init() so that its log line is caught too. No server is created in
    // this test, and both calls must still end without an exception.
    LogCapture log;
    LocalNotifier notifier;
    awaitTask(notifier.init());
    QCOMPARE(log.startingWith(QStringLiteral("Notifier.init: ")).size(), 1);

    notifier.show(notice());
    QTRY_COMPARE(log.startingWith(QStringLiteral("Notifier.show: ")).size(), 1);
    // A notification that was never shown must not be counted as open, since nothing would ever
    // close it.
    QCOMPARE(notifier.openCount(), 0);
}

QTEST_GUILESS_MAIN(TestLocalNotifier)
#include "test_local_notifier.moc"
