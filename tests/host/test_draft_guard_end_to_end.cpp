// ostrel-test: engine keyring xvfb no-asan
// A message being written in the real compose window inside the host's main window, signed in
// against the reference engine: nothing that happens around it drops it without asking. The
// hidden restart waits for it, tapping a notice of another mailbox asks first, and so do linking
// a mailbox from the accounts page (which opens it) and closing the window where the desktop has
// no status area (which quits the program).
#include "core/views/button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/presentation/views/discard_dialog.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "hidden_restart.h"
#include "main_window.h"
#include "support/engine_api.h"
#include "support/engine_process.h"
#include "support/quiet_platform.h"
#include "support/signed_in_window.h"
#include "support/widget_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using namespace ostrel;

namespace {

const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");
const QString kMaria = QStringLiteral("maria@acme.test");
const QString kMariaPassword = QStringLiteral("senha-da-maria-2");
const QString kSubject = QStringLiteral("Rascunho que nao pode sumir");
// Mailboxes the engine holds, linked from the accounts page while a message is being written.
const QString kJoao = QStringLiteral("joao@acme.test");
const QString kPedro = QStringLiteral("pedro@acme.test");
const QString kLinkedPassword = QStringLiteral("senha-de-quem-liga-3");

} // namespace

class TestDraftGuardEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hiddenRestartWaitsForTheMessageBeingWritten();
    void tappingANoticeOfAnotherMailboxAsksFirst();
    void closingWithoutAStatusAreaAsksFirst();
    void linkingAMailboxFromTheAccountsPageAsksFirst();

private:
    [[nodiscard]] ComposeWindow *startWriting();
    [[nodiscard]] QDialog *discardDialog() const;
    void answer(const QString &button);
    [[nodiscard]] QString openMailbox() const;
    void link(AccountsPage *accountsPage, const QString &email);

    test::EngineProcess m_engine;
    std::unique_ptr<test::SignedInWindow> m_client;
    MainWindow *m_window = nullptr;
    test::QuietNotifier *m_notifier = nullptr;
    bool m_tray = true;
};

void TestDraftGuardEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (test::EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    QVERIFY(m_engine.command({"add-account", "--email", kAna, "--password", kAnaPassword}));
    QVERIFY(m_engine.command({"add-mailbox", "--email", kMaria, "--password", kMariaPassword}));
    QVERIFY(m_engine.command({"add-mailbox", "--email", kJoao, "--password", kLinkedPassword}));
    QVERIFY(m_engine.command({"add-mailbox", "--email", kPedro, "--password", kLinkedPassword}));
    QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(kAna, kAnaPassword));
    const QString space = api.get(QStringLiteral("/v1/me")).body.value("spaces").toArray().at(0).toObject().value("id").toString();
    QVERIFY(!space.isEmpty());
    const auto linked = api.post(QStringLiteral("/v1/me/mailboxes"),
                                 {{"email", kMaria}, {"password", kMariaPassword}, {"space_id", space}, {"provider", ""}});
    QCOMPARE(linked.status, 200);
    QVERIFY(api.sendMail(kAna, QStringLiteral("Para a Ana"), QStringLiteral("Oi.")));
    QVERIFY(api.sendMail(kMaria, QStringLiteral("Para a Maria"), QStringLiteral("Oi.")));
    QVERIFY(api.sendMail(kPedro, QStringLiteral("Para o Pedro"), QStringLiteral("Oi.")));
}

void TestDraftGuardEndToEnd::init()
{
    m_tray = true;
    auto window = std::make_unique<MainWindow>([this] { return m_tray; });
    m_window = window.get();
    auto notifier = std::make_unique<test::QuietNotifier>();
    m_notifier = notifier.get();
    m_client = std::make_unique<test::SignedInWindow>(m_engine.baseUrl(), nullptr, std::move(notifier), QSize(1100, 800),
                                                      std::move(window));
    // The first test signs in; the next ones find the session stored.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->shell() || m_window->findChild<LoginPage *>(), 15000);
    if (!m_client->shell())
        QVERIFY(m_client->signIn(kAna, kAnaPassword));
    QVERIFY(m_client->waitForMailbox(kAna));
}

void TestDraftGuardEndToEnd::cleanup()
{
    m_client.reset();
    m_window = nullptr;
}

ComposeWindow *TestDraftGuardEndToEnd::startWriting()
{
    auto *escrever = m_client->page()->view()->findChild<QAbstractButton *>(QStringLiteral("compose"));
    if (!escrever)
        return nullptr;
    QTest::mouseClick(escrever, Qt::LeftButton);
    ComposeWindow *compose = nullptr;
    if (!QTest::qWaitFor([&] { return (compose = m_window->findChild<ComposeWindow *>()) && compose->isVisible() && compose->form(); }, 10000))
        return nullptr;
    compose->form()->subject()->setFocus();
    QTest::keyClicks(compose->form()->subject(), kSubject);
    return compose;
}

QDialog *TestDraftGuardEndToEnd::discardDialog() const
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(DiscardDialog::objectName) && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

void TestDraftGuardEndToEnd::answer(const QString &button)
{
    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = discardDialog()) != nullptr, 10000);
    auto *choice = dialog->findChild<QAbstractButton *>(button);
    QVERIFY(choice);
    QTest::mouseClick(choice, Qt::LeftButton);
    QTRY_VERIFY(!discardDialog());
}

QString TestDraftGuardEndToEnd::openMailbox() const
{
    return m_client->shell()->accountsCubit().state().mailbox.value_or(QString());
}

void TestDraftGuardEndToEnd::hiddenRestartWaitsForTheMessageBeingWritten()
{
    int restarts = 0;
    HiddenRestart restart(m_window,
                          {[] { return true; }, [] { return false; }, []() -> QCoro::Task<bool> { co_return true; }},
                          [&restarts] { ++restarts; });
    restart.setDelayMs(100);
    ComposeWindow *compose = startWriting();
    QVERIFY(compose);

    // Closed to the tray with the message open: no other top-level window shows it.
    QVERIFY(!m_window->close());
    QTest::qWait(800);
    QCOMPARE(restarts, 0);
    QCOMPARE(compose->form()->subject()->text(), kSubject);

    // Given up from its own window, the message no longer holds the program.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *discard = compose->findChild<QAbstractButton *>(QStringLiteral("compose-discard"));
    QVERIFY(discard);
    QTest::mouseClick(discard, Qt::LeftButton);
    answer(QStringLiteral("discard-confirm"));
    QTRY_VERIFY(!m_window->findChild<ComposeWindow *>() || !m_window->findChild<ComposeWindow *>()->isVisible());
    QVERIFY(!m_window->close());
    QTRY_COMPARE(restarts, 1);
}

void TestDraftGuardEndToEnd::tappingANoticeOfAnotherMailboxAsksFirst()
{
    QPointer<ComposeWindow> compose = startWriting();
    QVERIFY(compose);

    // Kept writing: the open mailbox and the message stay.
    emit m_notifier->taps().tapped(kMaria);
    answer(QStringLiteral("discard-keep"));
    QTest::qWait(200);
    QCOMPARE(openMailbox(), kAna);
    QVERIFY(compose);
    QCOMPARE(compose->form()->subject()->text(), kSubject);

    // Given up: the tapped mailbox opens.
    emit m_notifier->taps().tapped(kMaria);
    answer(QStringLiteral("discard-confirm"));
    QVERIFY(m_client->waitForMailbox(kMaria));
    QCOMPARE(openMailbox(), kMaria);
}

void TestDraftGuardEndToEnd::link(AccountsPage *accountsPage, const QString &email)
{
    QTest::mouseClick(accountsPage->findChild<Button *>(QStringLiteral("add-mailbox")), Qt::LeftButton);
    auto *dialog = test::waitForShown<LinkMailboxDialog>(m_window);
    QVERIFY(dialog);
    test::retype(dialog, QStringLiteral("link-email"), email);
    test::retype(dialog, QStringLiteral("link-password"), kLinkedPassword);
    QTest::mouseClick(dialog->findChild<Button *>(QStringLiteral("link-submit")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<LinkMailboxDialog *>(), 10000);
    // Linked, whatever the answer about the open mailbox will be.
    const std::optional<OstrelAccount> account = m_client->shell()->accountsCubit().state().account;
    QVERIFY(account && account->spaceOf(email));
}

void TestDraftGuardEndToEnd::linkingAMailboxFromTheAccountsPageAsksFirst()
{
    const QString before = openMailbox();
    QPointer<ComposeWindow> compose = startWriting();
    QVERIFY(compose);
    AccountsPage *accountsPage = m_client->openAccountsPage();
    QVERIFY(accountsPage);

    // Kept writing: the new mailbox is linked, the open one and the message stay.
    link(accountsPage, kJoao);
    if (QTest::currentTestFailed())
        return;
    answer(QStringLiteral("discard-keep"));
    QTest::qWait(300);
    QCOMPARE(openMailbox(), before);
    QVERIFY(compose);
    QCOMPARE(compose->form()->subject()->text(), kSubject);

    // Given up: the mailbox just linked opens.
    link(accountsPage, kPedro);
    if (QTest::currentTestFailed())
        return;
    answer(QStringLiteral("discard-confirm"));
    QTRY_COMPARE_WITH_TIMEOUT(openMailbox(), kPedro, 10000);
}

void TestDraftGuardEndToEnd::closingWithoutAStatusAreaAsksFirst()
{
    m_tray = false;
    QPointer<ComposeWindow> compose = startWriting();
    QVERIFY(compose);

    m_window->close();
    answer(QStringLiteral("discard-keep"));
    QVERIFY(m_window->isVisible());
    QVERIFY(compose);
    QCOMPARE(compose->form()->subject()->text(), kSubject);

    // Asked again (once the first question has settled), and this time given up: the window closes.
    QTRY_VERIFY_WITH_TIMEOUT((m_window->close(), discardDialog() != nullptr), 10000);
    answer(QStringLiteral("discard-confirm"));
    QTRY_VERIFY(!m_window->isVisible());
}

QTEST_MAIN(TestDraftGuardEndToEnd)
#include "test_draft_guard_end_to_end.moc"
