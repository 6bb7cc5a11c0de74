// ostrel-test: engine keyring xvfb
// The new-mail listener with the real notifier, accounts state holder and repositories against
// the reference engine, on a private session bus (the keyring wrapper's dbus-run-session) with a
// notification server written in the test. Mail is sent between the demo account's mailboxes.
#include "app/features/accounts/presentation/fakes_accounts.h"
#include "app/features/auth/memory_vault.h"
#include "core/network/engine_http.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/notifications/data/local_notifier.h"
#include "features/notifications/presentation/new_mail_listener.h"
#include "support/await_task.h"
#include "support/engine_process.h"
#include "support/fake_notification_server.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString kPassword = QStringLiteral("demo-senha-de-teste");
const QString kWork = QStringLiteral("trabalho.demo@ostrel.test");
const QString kFamily = QStringLiteral("familia.prado@ostrel.test");

NotifySettings always()
{
    NotifySettings settings;
    settings.mode = NotifyMode::always;
    settings.primaryOnly = false;
    return settings;
}

// Every day, in a window that opens an hour from now: closed now.
NotifySettings quietNow()
{
    NotifySettings settings = always();
    settings.mode = NotifyMode::schedule;
    settings.days = {0, 1, 2, 3, 4, 5, 6};
    const QTime now = QTime::currentTime();
    const int minute = now.hour() * 60 + now.minute();
    settings.start = (minute + 60) % 1440;
    settings.end = (minute + 120) % 1440;
    return settings;
}

} // namespace

class TestNewMailListenerEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void notifiesByTheRulesAndATapOpensTheMailbox();

private:
    QString spaceOf(const QString &mailbox) const;
    void setNotify(const QString &spaceId, const NotifySettings &settings);
    void send(const QString &from, const QString &to, const QString &subject);
    QString senderShownIn(const QString &mailbox, const QString &subject);
    // Sends to `quiet` (which must raise nothing) and then to the family mailbox, whose notice
    // proves the checks ran.
    void expectNothingFor(const QString &quiet, const QString &subject);

    EngineProcess m_engine;
    QString m_email;
    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<AuthRepositoryImpl> m_auth;
    std::unique_ptr<AccountsRepositoryImpl> m_accountsRepository;
    FakePreferences m_preferences;
    std::unique_ptr<AccountsCubit> m_accounts;
    std::unique_ptr<FakeNotificationServer> m_server;
};

void TestNewMailListenerEndToEnd::initTestCase()
{
    if (EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run through ctest: dbus-run-session)");
    const std::optional<QString> seeded =
        m_engine.command({QStringLiteral("seed-demo"), QStringLiteral("--password"), kPassword});
    QVERIFY2(seeded, qPrintable(m_engine.log()));
    const auto account = QRegularExpression(QStringLiteral("demo account: (\\S+)")).match(*seeded);
    QVERIFY(account.hasMatch());
    m_email = account.captured(1);
    QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));

    m_http = std::make_unique<EngineHttp>(m_engine.baseUrl());
    m_auth = std::make_unique<AuthRepositoryImpl>(
        *m_http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()));
    awaitTask(m_auth->login(m_email, kPassword));
    m_accountsRepository = std::make_unique<AccountsRepositoryImpl>(AccountsRemoteDataSource(*m_http));
    m_accounts = std::make_unique<AccountsCubit>(*m_accountsRepository, m_preferences, m_email);
    awaitTask(m_accounts->load());
    QVERIFY(m_accounts->state().account);
    // Both other spaces notify at any time, whatever the demo's schedule says.
    QVERIFY(!spaceOf(kWork).isEmpty() && !spaceOf(kFamily).isEmpty());
    setNotify(spaceOf(kWork), always());
    setNotify(spaceOf(kFamily), always());

    m_server = std::make_unique<FakeNotificationServer>();
    QVERIFY(m_server->registered());
}

QString TestNewMailListenerEndToEnd::spaceOf(const QString &mailbox) const
{
    const std::optional<Space> space = m_accounts->state().account->spaceOf(mailbox);
    return space ? space->id : QString();
}

void TestNewMailListenerEndToEnd::setNotify(const QString &spaceId, const NotifySettings &settings)
{
    const std::optional<QString> error = awaitTask(m_accounts->setNotify(spaceId, settings));
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
}

void TestNewMailListenerEndToEnd::send(const QString &from, const QString &to, const QString &subject)
{
    ComposeRepositoryImpl compose(m_http.get());
    Draft draft = Draft::newMessage();
    draft.from = from;
    draft.to = {Address{QString(), to}};
    draft.subject = subject;
    draft.text = QStringLiteral("Segue o texto.");
    QVERIFY(!awaitTask(compose.send(draft)).isEmpty());
}

QString TestNewMailListenerEndToEnd::senderShownIn(const QString &mailbox, const QString &subject)
{
    MailRepositoryImpl mail(MailRemoteDataSource(m_http.get(), mailbox));
    const PagedMessages page = awaitTask(mail.messages(QStringLiteral("INBOX"), std::nullopt, 1, 20));
    for (const MessageSummary &row : page.messages) {
        if (row.subject == subject && !row.from.isEmpty())
            return row.from.first().display();
    }
    return QString();
}

void TestNewMailListenerEndToEnd::expectNothingFor(const QString &quiet, const QString &subject)
{
    const qsizetype before = m_server->calls.size();
    send(m_email, quiet, subject);
    // Give the quiet mailbox's check time to run before the control message.
    QTest::qWait(1500);
    const QString control = subject + QStringLiteral(" (controle)");
    send(m_email, kFamily, control);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->calls.size(), before + 1, 15000);
    QTest::qWait(500);
    QCOMPARE(m_server->calls.size(), before + 1);
    QVERIFY(m_server->calls.last().body.endsWith(QLatin1Char('\n') + control));
}

void TestNewMailListenerEndToEnd::notifiesByTheRulesAndATapOpensTheMailbox()
{
    LocalNotifier notifier;
    awaitTask(notifier.init());
    QWidget window;
    window.resize(400, 300);
    int shown = 0;
    auto showWindow = [&window, &shown] {
        ++shown;
        window.show();
        window.activateWindow();
    };
    EngineHttp *http = m_http.get();
    NewMailListener listener(
        notifier,
        [http](const QString &mailbox) {
            return std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(http, mailbox), ReconnectDelays{});
        },
        showWindow, *m_accounts);
    // Nothing of this program is on screen.
    QVERIFY(!listener.windowActive());
    QCOMPARE(m_accounts->state().mailbox, std::optional<QString>(m_email));
    QTRY_VERIFY(listener.cubit().state().watched.count(kWork) == 1);
    QVERIFY(listener.cubit().state().watched.count(kFamily) == 1);
    // The first checks learn what is there and the event streams connect.
    QTest::qWait(2500);
    QCOMPARE(m_server->calls.size(), 0);

    // Mail to a watched mailbox of another space, the window inactive: one notification.
    const QString subject = QStringLiteral("Orçamento de 2027");
    send(m_email, kWork, subject);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->calls.size(), 1, 15000);
    QTest::qWait(500);
    QCOMPARE(m_server->calls.size(), 1);
    const FakeNotificationServer::Call notice = m_server->calls.first();
    const QString sender = senderShownIn(kWork, subject);
    QVERIFY(!sender.isEmpty());
    QCOMPARE(notice.summary, sender);
    QVERIFY2(notice.body.endsWith(QLatin1Char('\n') + subject), qPrintable(notice.body));

    // Within that space's quiet hours: none.
    setNotify(spaceOf(kWork), quietNow());
    expectNothingFor(kWork, QStringLiteral("Fora do horário"));

    // A tap shows the window with that mailbox open, in its own space.
    setNotify(spaceOf(kWork), always());
    m_server->click(notice.id);
    QTRY_COMPARE(m_accounts->state().mailbox, std::optional<QString>(kWork));
    QCOMPARE(shown, 1);
    QVERIFY(window.isVisible());
    QCOMPARE(m_accounts->state().spaceId, std::optional<QString>(spaceOf(kWork)));

    // Looking at that mailbox in the active window: nothing for it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(listener.windowActive());
    expectNothingFor(kWork, QStringLiteral("Já estou vendo"));

    // The window hidden: it notifies again.
    window.hide();
    QTRY_VERIFY(!listener.windowActive());
    const qsizetype before = m_server->calls.size();
    send(m_email, kWork, QStringLiteral("Com a janela escondida"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->calls.size(), before + 1, 15000);
    QVERIFY(m_server->calls.last().body.endsWith(QStringLiteral("\nCom a janela escondida")));
}

QTEST_MAIN(TestNewMailListenerEndToEnd)
#include "test_new_mail_listener_end_to_end.moc"
