// ostrel-test: engine keyring xvfb screenshots
// ostrel-test: no-asan
// Spaces and linked mailboxes through the whole mail window against the reference engine: the
// switch pill's "Contas e espaços" page, a new space and a second mailbox linked into it, the
// pill switching between the two in their spaces' colours, the schedule kept across a restart of
// the client, and a changed mailbox password given again from the banner.
#include "core/theme/theme.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/popup_menu.h"
#include "core/views/segmented_button.h"
#include "core/views/text_field.h"
#include "core/views/theme_scope.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/accounts/presentation/views/mailbox_switcher_button.h"
#include "features/accounts/presentation/views/notify_dialog.h"
#include "features/accounts/presentation/views/space_dialog.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"
#include "support/engine_api.h"
#include "support/engine_process.h"
#include "support/screenshot.h"
#include "support/signed_in_window.h"
#include "support/widget_driver.h"

#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>

using namespace ostrel;

namespace {

// Each fixed address, password and subject is shared by the setup and the tests. The subject sent
// to Maria is looked for in her list and must be absent from Ana's, so it has to stay different
// from the other subjects used here.
const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");
const QString kMaria = QStringLiteral("maria@acme.test");
const QString kMariaPassword = QStringLiteral("senha-da-maria-2");
const QString kMariaNewPassword = QStringLiteral("senha-nova-da-maria-3");
const QString kForMaria = QStringLiteral("Relatório do trimestre para a Maria");
// The same colour as the swatch "space-color-#2563EB" that the first test clicks, with full alpha
// in front. The expected primary colour is computed from this value, so the two have to change
// together.
constexpr QRgb kBlue = 0xFF2563EB;

} // namespace

// Qt Test runs the slots in declaration order, and these depend on it. The first creates
// "Trabalho", links Maria's mailbox and ends by moving it to Ana's space. The second needs
// "Trabalho" left empty so that it can be deleted. The third needs Maria's mailbox linked and
// still on its first password. The last destroys the client, so nothing that uses the window can
// follow it.
class TestAccountsWindowEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void linksAMailboxIntoANewSpaceAndSwitchesToIt();
    void keepsTheScheduleAcrossARestartAndDeletesTheEmptySpace();
    void takesAChangedPasswordFromTheBanner();
    void quitsWithADialogOpen();

private:
    void startClient();
    // Looked up on each call, because a restart of the client replaces the whole widget tree. It
    // is null until somebody is signed in, and accounts() dereferences it unchecked, so after a
    // start wait for the shell before reading any state.
    [[nodiscard]] AccountsShell *shell() const { return m_window->findChild<AccountsShell *>(); }
    [[nodiscard]] AccountsCubit &accounts() const { return shell()->accountsCubit(); }
    [[nodiscard]] MailboxPage *page() const { return m_window->findChild<MailboxPage *>(); }
    [[nodiscard]] QStringList subjects() const;
    // Reads the colour from the theme host in force around the widget, not from the palette. A
    // mailbox view therefore reports the colours of the space it is shown in, which is how the
    // tests tell spaces apart.
    [[nodiscard]] QColor primaryOf(const QWidget *widget) const { return ancestorThemeHost(widget)->theme().colors.primary; }
    [[nodiscard]] std::optional<Space> spaceNamed(const QString &name) const;
    void waitForMailbox(const QString &mailbox) const;
    void switchTo(const QString &mailbox);
    AccountsPage *openAccountsPage() { return m_client->openAccountsPage(); }
    void closeAccountsPage();
    [[nodiscard]] AccountsPage *shownAccountsPage() const { return m_client->shownAccountsPage(); }
    // The search starts at the window, since dialogs do not belong to the page that opened them.
    // Callers check the result before using it.
    template<typename T>
    T *waitForDialog()
    {
        return test::waitForShown<T>(m_window);
    }
    static void type(QWidget *dialog, const QString &field, const QString &text) { test::retype(dialog, field, text); }
    static bool choose(QWidget *page, const QString &options, const QString &value)
    {
        return test::chooseFromMenu(page->findChild<IconButton *>(options), value);
    }

    test::EngineProcess m_engine;
    // Owns the window, and m_window below only borrows it. Whoever replaces or resets the client
    // has to set m_window again, as startClient() and the last test do.
    std::unique_ptr<test::SignedInWindow> m_client;
    QMainWindow *m_window = nullptr;
    NotifySettings m_wanted;
};

void TestAccountsWindowEndToEnd::initTestCase()
{
    // Has to come before the first client: from here on QStandardPaths leads to test folders, so
    // the session stored by signing in stays out of the real user's data.
    QStandardPaths::setTestModeEnabled(true);
    // A skip in initTestCase() skips the tests too, so a machine without the engine reports them
    // as skipped and not as failed.
    if (test::EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    QVERIFY(m_engine.command({"add-account", "--email", kAna, "--password", kAnaPassword}));
    // Maria's address is created as a mailbox, not as an account of its own. The first test links
    // it to Ana's account.
    QVERIFY(m_engine.command({"add-mailbox", "--email", kMaria, "--password", kMariaPassword}));
    // Streams re-check the mailbox password at each keep-alive: every second here.
    QVERIFY2(m_engine.start(20000, {QStringLiteral("--keepalive"), QStringLiteral("1")}), qPrintable(m_engine.log()));
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(kAna, kAnaPassword));
    // One message for each mailbox, with different subjects, sent before the client exists. Which
    // subject the list shows later proves which mailbox was really read.
    QVERIFY(api.sendMail(kMaria, kForMaria, QStringLiteral("Segue o relatório.")));
    QVERIFY(api.sendMail(kAna, QStringLiteral("Lembrete para mim"), QStringLiteral("Comprar pão.")));

    startClient();
    // Signed in through the login screen; later starts find the session stored.
    QVERIFY(m_client->signIn(kAna, kAnaPassword));
    waitForMailbox(kAna);
}

void TestAccountsWindowEndToEnd::cleanupTestCase()
{
    // The client goes first, so that it is not left running against a stopped engine. It may
    // already be empty here, after the last test, and then the reset does nothing.
    m_client.reset();
    m_engine.stop();
}

void TestAccountsWindowEndToEnd::startClient()
{
    // Assigning the new client alone would build it while the old one still lived, leaving two
    // clients on the same stored session for a moment. Resetting first makes this a true restart.
    // Widget pointers taken before this call are dangling after it.
    m_client.reset();
    m_client = std::make_unique<test::SignedInWindow>(m_engine.baseUrl(), nullptr, nullptr, QSize(1100, 800));
    m_window = &m_client->window();
}

QStringList TestAccountsWindowEndToEnd::subjects() const
{
    QStringList all;
    // While no page or view is there the list is empty instead of an error, so a polling check
    // simply tries again. An empty result by itself does not prove an empty mailbox.
    MailboxView *view = page() ? page()->view() : nullptr;
    if (!view)
        return all;
    MessageListModel *model = view->messageList()->model();
    for (int i = 0; i < model->rowCount(); ++i)
        all << model->index(i, 0).data(MessageListModel::SubjectRole).toString();
    return all;
}

// Returns a copy, so the id stays usable after the state changes, the client restarts or the space
// is deleted. The account must already be loaded, as the optional holding it is not checked here.
std::optional<Space> TestAccountsWindowEndToEnd::spaceNamed(const QString &name) const
{
    for (const Space &space : accounts().state().account->spaces) {
        if (space.name == name)
            return space;
    }
    return std::nullopt;
}

// A failed check here returns from this helper only. The test is marked as failed, but the calling
// function goes on to its next line.
void TestAccountsWindowEndToEnd::waitForMailbox(const QString &mailbox) const
{
    QVERIFY2(m_client->waitForMailbox(mailbox), qPrintable(mailbox));
}

// Works the way a user does: click the pill, wait for its menu, click the entry named "switch-"
// plus the address. The mailbox view must be the visible screen, so an open accounts page has to
// be closed first. It returns once the mailbox is shown, though the colours may settle a little
// later, which is why callers poll for them.
void TestAccountsWindowEndToEnd::switchTo(const QString &mailbox)
{
    auto *pill = page()->view()->findChild<MailboxSwitcherButton *>();
    QVERIFY(pill && pill->isVisible());
    QTest::mouseClick(pill, Qt::LeftButton);
    QTRY_VERIFY(pill->menu());
    auto *entry = pill->menu()->findChild<QAbstractButton *>(QStringLiteral("switch-") + mailbox);
    QVERIFY2(entry, qPrintable(mailbox));
    QCOMPARE(entry->accessibleName(), mailbox);
    QTest::mouseClick(entry, Qt::LeftButton);
    waitForMailbox(mailbox);
}

void TestAccountsWindowEndToEnd::closeAccountsPage()
{
    if (AccountsPage *accountsPage = shownAccountsPage()) {
        Navigator *navigator = Navigator::of(accountsPage);
        QVERIFY(navigator);
        // Escape goes to whatever lies on top of the navigator, which is what would receive the
        // key in real use. With no accounts page shown this is skipped and the check below passes
        // at once.
        QTest::keyClick(navigator->top(), Qt::Key_Escape);
    }
    QTRY_VERIFY(!shownAccountsPage());
}

void TestAccountsWindowEndToEnd::linksAMailboxIntoANewSpaceAndSwitchesToIt()
{
    // Taken while Ana's mailbox is open, before linking opens Maria's. It is the reference for
    // "Pessoal" in the later comparisons.
    const QColor personalPrimary = primaryOf(page()->view());
    AccountsPage *accountsPage = openAccountsPage();
    QVERIFY(accountsPage);

    // A new space "Trabalho", blue, with the briefcase, from the keyboard's Enter.
    QTest::mouseClick(accountsPage->findChild<Button *>(QStringLiteral("add-space")), Qt::LeftButton);
    auto *spaceDialog = waitForDialog<SpaceDialog>();
    QVERIFY(spaceDialog);
    type(spaceDialog, QStringLiteral("space-name"), QStringLiteral("Trabalho"));
    QTest::mouseClick(spaceDialog->findChild<ColorSwatch *>(QStringLiteral("space-color-#2563EB")), Qt::LeftButton);
    QTest::mouseClick(spaceDialog->findChild<QAbstractButton *>(QStringLiteral("space-icon-work")), Qt::LeftButton);
    QTest::keyClick(spaceDialog, Qt::Key_Return);
    // Waits for the dialog object to be gone from the window, not merely hidden. It closes after
    // the service has answered, so the new space can be read from the state right after this.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<SpaceDialog *>(), 10000);
    const std::optional<Space> work = spaceNamed(QStringLiteral("Trabalho"));
    QVERIFY(work);
    QTRY_VERIFY(accountsPage->findChild<QWidget *>(QStringLiteral("space-card-") + work->id));

    // Maria's mailbox into it: a wrong password first, the service's words in the dialog.
    QTest::mouseClick(accountsPage->findChild<Button *>(QStringLiteral("add-mailbox")), Qt::LeftButton);
    auto *link = waitForDialog<LinkMailboxDialog>();
    QVERIFY(link);
    type(link, QStringLiteral("link-email"), kMaria);
    // Nothing was picked in the dialog: it has to propose "Trabalho" by itself, and the mailbox is
    // linked there.
    QCOMPARE(link->chosenSpace().value_or(QString()), work->id);
    type(link, QStringLiteral("link-password"), QStringLiteral("errada-errada"));
    QTest::mouseClick(link->findChild<Button *>(QStringLiteral("link-submit")), Qt::LeftButton);
    // Success deletes the dialog together with this label, while the wait further down still reads
    // it for its failure message. The guarded pointer turns null then, and an empty text is used.
    QPointer<Label> error = link->findChild<Label *>(QStringLiteral("link-error"));
    // The visible error alone is not enough. The button being enabled again shows that the failed
    // request is over and the form takes a second try.
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && link->findChild<Button *>(QStringLiteral("link-submit"))->isEnabled(), 10000);
    QVERIFY(!error->text().isEmpty());
    type(link, QStringLiteral("link-password"), kMariaPassword);
    QLineEdit *password = link->findChild<TextField *>(QStringLiteral("link-password"))->lineEdit();
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_window->findChild<LinkMailboxDialog *>(), qPrintable(error ? error->text() : QString()), 10000);
    QCOMPARE(accounts().state().account->spaceOf(kMaria)->id, work->id);
    // The linked mailbox opened below; the page the user works in stays.
    QTRY_COMPARE(accounts().state().mailbox.value_or(QString()), kMaria);
    // That the page is not closed by the mailbox opening below cannot be polled for, since it is
    // true from the start. The pause gives a wrong navigation time to happen.
    QTest::qWait(300);
    QCOMPARE(shownAccountsPage(), accountsPage);
    closeAccountsPage();

    // The pill goes back to Ana's mailbox in Pessoal's colours, then over to Maria's in the blue of
    // "Trabalho", with her mail.
    waitForMailbox(accounts().state().mailbox.value_or(QString()));
    switchTo(kAna);
    QTRY_COMPARE(primaryOf(page()->view()), personalPrimary);
    QVERIFY(subjects().contains(QStringLiteral("Lembrete para mim")));
    QVERIFY(!subjects().contains(kForMaria));
    switchTo(kMaria);
    // The expected primary goes through the same theme function as the window, because the theme
    // may derive a colour other than the seed. The next line makes sure the two spaces differ at
    // all, as otherwise the colour checks would prove nothing.
    const QColor blue = ostrelTheme(Appearance::light, kBlue).colors.primary;
    QVERIFY(blue != personalPrimary);
    QTRY_COMPARE(primaryOf(page()->view()), blue);
    QCOMPARE(accounts().state().spaceId.value_or(QString()), work->id);
    QVERIFY(subjects().contains(kForMaria));
    QVERIFY(!subjects().contains(QStringLiteral("Lembrete para mim")));
    auto *pill = page()->view()->findChild<MailboxSwitcherButton *>();
    QVERIFY(pill->label().contains(QStringLiteral("Trabalho")));
    QVERIFY(!test::saveScreenshot(m_window, QStringLiteral("accounts-window-work-space-light")).isEmpty());

    // Back to "Pessoal" from the page: the open mailbox takes that space's colours.
    accountsPage = openAccountsPage();
    QVERIFY(accountsPage);
    const QString personal = accounts().state().account->spaceOf(kAna)->id;
    // The menu value is "move:" followed by the id of the target space. This also leaves
    // "Trabalho" without mailboxes, which the next test starts from.
    QVERIFY(choose(accountsPage, QStringLiteral("mailbox-options-") + kMaria, QStringLiteral("move:") + personal));
    QTRY_COMPARE_WITH_TIMEOUT(accounts().state().account->spaceOf(kMaria)->id, personal, 10000);
    closeAccountsPage();
    waitForMailbox(accounts().state().mailbox.value_or(QString()));
    switchTo(kMaria);
    QTRY_COMPARE(primaryOf(page()->view()), personalPrimary);
}

void TestAccountsWindowEndToEnd::keepsTheScheduleAcrossARestartAndDeletesTheEmptySpace()
{
    const std::optional<Space> work = spaceNamed(QStringLiteral("Trabalho"));
    // Holds only when the previous test has run to its end.
    QVERIFY(work && work->mailboxes.isEmpty());
    AccountsPage *accountsPage = openAccountsPage();
    QVERIFY(accountsPage);

    // Weekends only: the weekdays taken off, Sunday and Saturday put on.
    QTest::mouseClick(accountsPage->findChild<QAbstractButton *>(QStringLiteral("notify-") + work->id), Qt::LeftButton);
    auto *notify = waitForDialog<NotifyDialog>();
    QVERIFY(notify);
    auto *mode = notify->findChild<SegmentedButton *>(QStringLiteral("notify-mode"));
    // The segments are areas of one widget, not child buttons, so the click aims at the middle of
    // the second one (index 1), the mode in which days are chosen.
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center());
    // Each click toggles a day. Starting from 1 to 5, the first five clicks empty the set and the
    // last two add 0 and 6, giving {0, 6}.
    for (int day : {1, 2, 3, 4, 5, 0, 6})
        QTest::mouseClick(notify->findChild<QAbstractButton *>(QStringLiteral("notify-day-%1").arg(day)), Qt::LeftButton);
    // Read before saving, because the dialog is destroyed once the save succeeds. These settings
    // are what the restarted client has to show.
    m_wanted = notify->settings();
    QCOMPARE(m_wanted.days, (std::set<int>{0, 6}));
    QTest::mouseClick(notify->findChild<Button *>(QStringLiteral("notify-save")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<NotifyDialog *>(), 10000);

    // A restart of the client: the stored session signs in, the account is read again.
    startClient();
    // The shell appears before the account has been loaded, so the two are waited for in turn.
    // Reading the account after the first wait alone could dereference an empty optional.
    QTRY_VERIFY_WITH_TIMEOUT(shell(), 20000);
    QVERIFY(!m_window->findChild<LoginPage *>());
    QTRY_VERIFY_WITH_TIMEOUT(accounts().state().account.has_value(), 20000);
    QCOMPARE(accounts().state().account->space(work->id)->notify, m_wanted);
    waitForMailbox(accounts().state().mailbox.value_or(QString()));

    // "Trabalho" is empty now: its menu deletes it, and the pill no longer lists it.
    accountsPage = openAccountsPage();
    QVERIFY(accountsPage);
    QVERIFY(choose(accountsPage, QStringLiteral("space-options-") + work->id, QStringLiteral("delete")));
    QTRY_VERIFY_WITH_TIMEOUT(!accounts().state().account->space(work->id), 10000);
    QTRY_VERIFY(!accountsPage->findChild<QWidget *>(QStringLiteral("space-card-") + work->id));
    closeAccountsPage();
    auto *pill = page()->view()->findChild<MailboxSwitcherButton *>();
    pill->openMenu();
    QTRY_VERIFY(pill->menu());
    QStringList headers;
    for (QWidget *row : pill->menu()->findChildren<QWidget *>()) {
        // Mailbox entries are buttons, so a named widget that is not a button is taken for a space
        // header. Joined with "|", the names found go into the failure message.
        if (!qobject_cast<QAbstractButton *>(row) && !row->accessibleName().isEmpty())
            headers << row->accessibleName();
    }
    QVERIFY2(!headers.contains(QStringLiteral("Trabalho")), qPrintable(headers.join(u'|')));
    QTest::keyClick(pill->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!pill->menu());
}

void TestAccountsWindowEndToEnd::takesAChangedPasswordFromTheBanner()
{
    // Her mailbox has to be the open one, so that its page is the one to learn of the change. The
    // password is then changed in the engine, without the client.
    switchTo(kMaria);
    QVERIFY(m_engine.command({"set-mailbox-password", "--email", kMaria, "--password", kMariaNewPassword}));
    // The engine tells open streams at their next keep-alive.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().passwordExpired, 30000);
    auto *banner = page()->view()->findChild<QWidget *>(QStringLiteral("password-banner"));
    QVERIFY(banner && banner->isVisible());
    auto *update = banner->findChild<Button *>(QStringLiteral("password-banner-update"));
    QVERIFY(update);
    QCOMPARE(update->text(), QStringLiteral("Atualizar senha"));
    QTest::mouseClick(update, Qt::LeftButton);

    auto *dialog = waitForDialog<MailboxPasswordDialog>();
    QVERIFY(dialog);
    // A plain pointer is enough here: it is used only after the rejected password, when the dialog
    // stays open, and no longer once the right one closes it.
    auto *error = dialog->findChild<Label *>(QStringLiteral("mailbox-password-error"));
    type(dialog, QStringLiteral("mailbox-password"), kMariaPassword); // the old one
    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && !error->text().isEmpty(), 10000);
    QVERIFY(dialog->isVisible());

    type(dialog, QStringLiteral("mailbox-password"), kMariaNewPassword);
    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<MailboxPasswordDialog *>(), 10000);
    // Back without a restart: the banner goes and the list reads the mailbox again.
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cubit().state().passwordExpired, 15000);
    // The same widget found before the password was given. It is hidden, not deleted, so the old
    // pointer is still good.
    QTRY_VERIFY(!banner->isVisible());
    waitForMailbox(kMaria);
    QVERIFY(subjects().contains(kForMaria));
    // Old subjects could be left over from before the change. A message sent only now, from a
    // separate session and without any refresh in the client, shows that new mail reaches the list
    // again.
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(kAna, kAnaPassword));
    QVERIFY(api.sendMail(kMaria, QStringLiteral("Depois da senha nova"), QStringLiteral("Chegou?")));
    QTRY_VERIFY_WITH_TIMEOUT(subjects().contains(QStringLiteral("Depois da senha nova")), 15000);
}

void TestAccountsWindowEndToEnd::quitsWithADialogOpen()
{
    // "Sair do Ostrel Mail" while a dialog is open and showing an error: the window is taken
    // down with the dialog in it, and nothing in it may still reach what is already gone.
    AccountsPage *accountsPage = openAccountsPage();
    QVERIFY(accountsPage);
    QTest::mouseClick(accountsPage->findChild<Button *>(QStringLiteral("add-mailbox")), Qt::LeftButton);
    auto *link = waitForDialog<LinkMailboxDialog>();
    QVERIFY(link);
    type(link, QStringLiteral("link-email"), QStringLiteral("ninguem@ostrel.test"));
    type(link, QStringLiteral("link-password"), QStringLiteral("errada-errada"));
    QTest::mouseClick(link->findChild<Button *>(QStringLiteral("link-submit")), Qt::LeftButton);
    auto *error = link->findChild<Label *>(QStringLiteral("link-error"));
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
    // Becomes null when the dialog is destroyed, which proves that it went down with the window
    // and was not left behind.
    QPointer<LinkMailboxDialog> watch(link);
    m_client.reset();
    // The window belonged to the client that was just destroyed.
    m_window = nullptr;
    QVERIFY(!watch);
    // What waited for the dialog learns from the event loop that it is gone, and ends.
    QTest::qWait(50);
}

QTEST_MAIN(TestAccountsWindowEndToEnd)
#include "test_accounts_window_end_to_end.moc"
