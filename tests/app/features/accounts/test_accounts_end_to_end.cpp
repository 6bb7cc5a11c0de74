// ostrel-test: engine
// The accounts page and its dialogs against the reference engine: a new space, a second mailbox
// linked into it (wrong password, another provider, then the right one), moved back, the
// space's schedule kept across a restart, the empty space deleted, and a mailbox whose password
// changed brought back through the password dialog.
#include "app/features/accounts/presentation/fakes_accounts.h"
#include "app/features/auth/memory_vault.h"
#include "core/network/engine_http.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/popup_menu.h"
#include "core/views/segmented_button.h"
#include "core/views/snack_bar_host.h"
#include "core/views/text_field.h"
#include "core/views/time_picker_dialog.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/accounts/presentation/views/notify_dialog.h"
#include "features/accounts/presentation/views/space_dialog.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "support/await_task.h"
#include "support/engine_process.h"
#include "support/widget_driver.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The account that logs in. The kMaria mailbox exists on the engine separately and is linked to
// this account by the first test.
const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");
const QString kMaria = QStringLiteral("maria@acme.test");
const QString kMariaPassword = QStringLiteral("senha-da-maria-2");
// Takes effect only in the second test, after which kMariaPassword serves as the outdated one.
const QString kMariaNewPassword = QStringLiteral("senha-nova-da-maria-3");

} // namespace

// Drives the real page, dialogs and repositories against one running engine. Qt Test runs the
// slots in the order declared, and they share the engine, the cubit and the window: the second
// test needs the mailbox that the first one leaves linked, so it cannot run alone.
class TestAccountsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void spacesMailboxesAndSchedule();
    void changedMailboxPasswordIsGivenAgain();

private:
    // Searches the whole tree below the window by object name and gives null when nothing matches.
    // A null QString matches any name, so find<SpaceDialog>(QString()) asks whether such a dialog
    // exists at all.
    template<typename T>
    T *find(const QString &name)
    {
        return m_window->findChild<T *>(name);
    }
    // Dialogs are looked for below the window too. Each caller checks the pointer before using it,
    // because a dialog that does not appear must fail the test, not crash it.
    template<typename T>
    T *waitForDialog()
    {
        return waitForShown<T>(m_window.get());
    }
    void type(QWidget *dialog, const QString &field, const QString &text) { retype(dialog, field, text); }
    bool choose(const QString &options, const QString &value) { return chooseFromMenu(find<IconButton>(options), value); }
    // Needs a loaded account, which initTestCase has verified. It returns a copy, so the result
    // stays usable after the cubit replaces its state.
    std::optional<Space> spaceNamed(const QString &name) const
    {
        for (const Space &space : m_cubit->state().account->spaces) {
            if (space.name == name)
                return space;
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the engine goes last, after the objects that talk
    // to it, and the window goes before the cubit its page refers to.
    EngineProcess m_engine;
    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<AuthRepositoryImpl> m_auth;
    std::unique_ptr<AccountsRepositoryImpl> m_accounts;
    FakePreferences m_preferences;
    std::unique_ptr<AccountsCubit> m_cubit;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window as a Qt child, so this pointer must not be used once the window is
    // reset.
    SnackBarHost *m_snackBars = nullptr;
};

// Prepares the engine, logs in, loads the account and shows the page. Skipping or failing here
// keeps the test slots from running.
void TestAccountsEndToEnd::initTestCase()
{
    if (EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    QVERIFY(m_engine.command({"add-account", "--email", kAna, "--password", kAnaPassword}));
    QVERIFY(m_engine.command({"add-mailbox", "--email", kMaria, "--password", kMariaPassword}));
    QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));
    m_http = std::make_unique<EngineHttp>(m_engine.baseUrl());
    m_auth = std::make_unique<AuthRepositoryImpl>(*m_http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()));
    // Login has to come before the first load. The auth and accounts repositories are joined only
    // through the shared EngineHttp.
    QCOMPARE(awaitTask(m_auth->login(kAna, kAnaPassword)), kAna);
    m_accounts = std::make_unique<AccountsRepositoryImpl>(AccountsRemoteDataSource(*m_http));
    m_cubit = std::make_unique<AccountsCubit>(*m_accounts, m_preferences, kAna);
    awaitTask(m_cubit->load());
    // Later steps dereference the account without checking it, so a failed load has to stop here.
    QVERIFY(m_cubit->state().account);

    m_window = std::make_unique<QWidget>();
    // Theme host, snack bar host and page are created with the window as parent, which deletes
    // them, hence the bare new.
    new ThemeHost(m_window.get(), ostrelTheme(Appearance::light));
    m_window->resize(1000, 860);
    m_snackBars = new SnackBarHost(m_window.get());
    auto *page = new AccountsPage(*m_cubit, AppScope{}, m_window.get());
    // No layout manages the page, so it gets the window's size by hand.
    page->resize(m_window->size());
    m_window->show();
    // Giving a field the keyboard focus, as the link step does later, takes effect only in an
    // active window.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window goes first because its page holds a reference to the cubit. Resetting a pointer that
// was never filled does nothing.
void TestAccountsEndToEnd::cleanupTestCase()
{
    m_window.reset();
    m_cubit.reset();
}

// One long scenario in which each step builds on the state left by the one before, so the steps
// cannot be reordered.
void TestAccountsEndToEnd::spacesMailboxesAndSchedule()
{
    // The space that holds kAna is the target of the later move and the one that remains at the
    // end.
    const QString personal = m_cubit->state().account->spaceOf(kAna)->id;

    // A new space "Trabalho", blue, with the briefcase.
    QTest::mouseClick(find<Button>(QStringLiteral("add-space")), Qt::LeftButton);
    auto *spaceDialog = waitForDialog<SpaceDialog>();
    QVERIFY(spaceDialog);
    type(spaceDialog, QStringLiteral("space-name"), QStringLiteral("Trabalho"));
    QTest::mouseClick(spaceDialog->findChild<ColorSwatch *>(QStringLiteral("space-color-#2563EB")), Qt::LeftButton);
    QTest::mouseClick(spaceDialog->findChild<QAbstractButton *>(QStringLiteral("space-icon-work")), Qt::LeftButton);
    QTest::keyClick(spaceDialog, Qt::Key_Return);
    // The dialog disappearing is the sign that the space was saved. The longer limit leaves room
    // for the request to the engine.
    QTRY_VERIFY_WITH_TIMEOUT(!find<SpaceDialog>(QString()), 10000);
    const std::optional<Space> work = spaceNamed(QStringLiteral("Trabalho"));
    QVERIFY(work);
    // Compared in upper case so that the letter case of the stored hex digits does not matter.
    QCOMPARE(work->color.toUpper(), QStringLiteral("#2563EB"));
    QCOMPARE(work->icon, QStringLiteral("work"));
    QTRY_VERIFY(find<QWidget>(QStringLiteral("space-card-") + work->id));

    // Link Maria's mailbox: a company address goes to the second space.
    QTest::mouseClick(find<Button>(QStringLiteral("add-mailbox")), Qt::LeftButton);
    auto *link = waitForDialog<LinkMailboxDialog>();
    QVERIFY(link);
    type(link, QStringLiteral("link-email"), kMaria);
    // Nothing has been clicked yet: the choice follows from the typed address alone. With
    // value_or, a missing choice fails the comparison instead of dereferencing an empty optional.
    QCOMPARE(link->chosenSpace().value_or(QString()), work->id);
    // Fetched once and watched through the failed attempts, which works because the same dialog
    // stays open between them.
    auto *error = link->findChild<Label *>(QStringLiteral("link-error"));

    // A wrong password: the service's own text, inside the dialog.
    type(link, QStringLiteral("link-password"), QStringLiteral("errada-errada"));
    QTest::mouseClick(link->findChild<Button *>(QStringLiteral("link-submit")), Qt::LeftButton);
    // An enabled submit button shows that the attempt has ended; without waiting for it, the next
    // click could land on a disabled button.
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && link->findChild<Button *>(QStringLiteral("link-submit"))->isEnabled(), 10000);
    const QString wrong = error->text();
    QVERIFY(!wrong.isEmpty());

    // Another provider: this engine holds only its own mailboxes and says so.
    auto *provider = link->findChild<SegmentedButton *>(QStringLiteral("link-provider"));
    QTest::mouseClick(provider, Qt::LeftButton, {}, provider->segmentRect(1).center());
    // The password is right this time, so the refusal can only come from the chosen provider.
    type(link, QStringLiteral("link-password"), kMariaPassword);
    QTest::mouseClick(link->findChild<Button *>(QStringLiteral("link-submit")), Qt::LeftButton);
    // The earlier message may still be showing, so visibility alone could pass at once. Waiting
    // for a different text proves that a new answer arrived.
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && error->text() != wrong
                                 && link->findChild<Button *>(QStringLiteral("link-submit"))->isEnabled(), 10000);
    QVERIFY(!error->text().isEmpty());
    // None of the refused attempts may have linked the mailbox.
    QVERIFY(!m_cubit->state().account->spaceOf(kMaria));

    // The right password as an Ostrel Mail mailbox.
    QTest::mouseClick(provider, Qt::LeftButton, {}, provider->segmentRect(0).center());
    type(link, QStringLiteral("link-password"), kMariaPassword);
    // Enter where the keyboard is: in the password field it submits.
    QLineEdit *password = link->findChild<TextField *>(QStringLiteral("link-password"))->lineEdit();
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!find<LinkMailboxDialog>(QString()), 10000);
    QCOMPARE(m_cubit->state().account->spaceOf(kMaria)->id, work->id);
    // Linking also selects the new mailbox and its space, without a click on the page.
    QCOMPARE(m_cubit->state().mailbox.value_or(QString()), kMaria);
    QCOMPARE(m_cubit->state().spaceId.value_or(QString()), work->id);
    // Its mail is readable through its own repository.
    MailRepositoryImpl maria(MailRemoteDataSource(m_http.get(), kMaria));
    QVERIFY(!awaitTask(maria.folders()).isEmpty());

    // Move it back to "Pessoal".
    QTRY_VERIFY(find<IconButton>(QStringLiteral("mailbox-options-") + kMaria));
    // The menu value carries the id of the target space after "move:".
    QVERIFY(choose(QStringLiteral("mailbox-options-") + kMaria, QStringLiteral("move:") + personal));
    QTRY_COMPARE_WITH_TIMEOUT(m_cubit->state().account->spaceOf(kMaria)->id, personal, 10000);
    QVERIFY(!m_snackBars->isShowing());

    // Weekend nights for "Trabalho".
    QTRY_VERIFY(find<QAbstractButton>(QStringLiteral("notify-") + work->id));
    QTest::mouseClick(find<QAbstractButton>(QStringLiteral("notify-") + work->id), Qt::LeftButton);
    auto *notify = waitForDialog<NotifyDialog>();
    QVERIFY(notify);
    auto *mode = notify->findChild<SegmentedButton *>(QStringLiteral("notify-mode"));
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(1).center());
    // Each click toggles a day. The dialog opens with Monday to Friday set, so clicking all seven
    // once clears 1 to 5 and sets 0 and 6.
    for (int day : {1, 2, 3, 4, 5, 0, 6})
        QTest::mouseClick(notify->findChild<QAbstractButton *>(QStringLiteral("notify-day-%1").arg(day)), Qt::LeftButton);
    for (const auto &[button, time] : {std::pair{QStringLiteral("notify-start"), QTime(22, 0)},
                                       std::pair{QStringLiteral("notify-end"), QTime(6, 30)}}) {
        QTest::mouseClick(notify->findChild<Button *>(button), Qt::LeftButton);
        TimePickerDialog *picker = nullptr;
        // The picker is assigned inside the condition because it may not exist yet when polling
        // begins.
        QTRY_VERIFY((picker = notify->findChild<TimePickerDialog *>()) && picker->isVisible());
        picker->setTime(time);
        QTest::mouseClick(picker->findChild<Button *>(QStringLiteral("time-ok")), Qt::LeftButton);
        // The second round searches for a picker by type alone, so the first must be gone or it
        // would be found again.
        QTRY_VERIFY(!notify->findChild<TimePickerDialog *>());
        // The dialog takes the time once the picker is gone, from the event loop.
        QTRY_COMPARE(notify->findChild<Button *>(button)->text(), time.toString(QStringLiteral("HH:mm")));
    }
    // 22:00 to 06:30 ends on the next day, since 390 is less than 1320, and the dialog has to say
    // so.
    QVERIFY(notify->findChild<Label *>(QStringLiteral("notify-overnight"))->isVisible());
    // Read before saving, because the dialog is gone afterwards. It is the value the reloaded
    // account must match.
    const NotifySettings wanted = notify->settings();
    QCOMPARE(wanted.days, (std::set<int>{0, 6}));
    QCOMPARE(wanted.start, 22 * 60);
    QCOMPARE(wanted.end, 6 * 60 + 30);
    QTest::mouseClick(notify->findChild<Button *>(QStringLiteral("notify-save")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!find<NotifyDialog>(QString()), 10000);

    // A restart: a new holder reads the account again.
    AccountsCubit restarted(*m_accounts, m_preferences, kAna);
    awaitTask(restarted.load());
    QCOMPARE(restarted.state().account->space(work->id)->notify, wanted);

    // "Trabalho" is empty again: delete it.
    QVERIFY(choose(QStringLiteral("space-options-") + work->id, QStringLiteral("delete")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_cubit->state().account->space(work->id), 10000);
    QTRY_VERIFY(!find<QWidget>(QStringLiteral("space-card-") + work->id));
    QVERIFY(!m_snackBars->isShowing());

    // The last space cannot be deleted: its menu offers the entry disabled.
    auto *options = find<IconButton>(QStringLiteral("space-options-") + personal);
    QTest::mouseClick(options, Qt::LeftButton);
    // The menu is a child of the button that opened it, so it is searched for there and not from
    // the window.
    auto *menu = options->findChild<PopupMenu *>();
    QVERIFY(menu);
    QCOMPARE(menu->entries().size(), std::size_t(2));
    QCOMPARE(menu->entries()[1].value, QStringLiteral("delete"));
    QVERIFY(!menu->entries()[1].enabled);
    // Closes the popup so that it does not take the next test's input.
    QTest::keyClick(menu, Qt::Key_Escape);
}

// Changes the mailbox password on the running engine, expects the next read to fail with a
// specific code, then repairs the link through the dialog.
void TestAccountsEndToEnd::changedMailboxPasswordIsGivenAgain()
{
    QVERIFY(m_cubit->state().account->spaceOf(kMaria));
    QVERIFY(m_engine.command({"set-mailbox-password", "--email", kMaria, "--password", kMariaNewPassword}));
    MailRepositoryImpl maria(MailRemoteDataSource(m_http.get(), kMaria));
    std::optional<QString> code;
    // If the read succeeds, code stays empty and the comparison below fails, so a missing
    // exception is noticed as well.
    try {
        awaitTask(maria.folders());
    } catch (const Failure &failure) {
        code = failure.code();
    }
    QCOMPARE(code.value_or(QString()), QStringLiteral("mailbox_password"));

    auto closed = std::make_shared<bool>(false);
    // The lambda captures nothing and takes what it needs as parameters, which are kept in the
    // coroutine's frame. A capture would live in the lambda object instead, which the coroutine
    // does not keep alive. The shared flag outlasts an early return from the test.
    auto run = [](QPointer<QWidget> parent, AccountsCubit &cubit, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await showMailboxPasswordDialog(parent, cubit, kMaria);
        *done = true;
    };
    // A QCoro task starts at once, so the dialog opens while the test goes on to drive it.
    // Awaiting it here would wait for a dialog that nobody fills in.
    QCoro::Task<void> running = run(m_window.get(), *m_cubit, closed);
    auto *dialog = waitForDialog<MailboxPasswordDialog>();
    QVERIFY(dialog);
    auto *error = dialog->findChild<Label *>(QStringLiteral("mailbox-password-error"));
    type(dialog, QStringLiteral("mailbox-password"), kMariaPassword); // the old one
    QTest::keyClick(dialog, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
    QVERIFY(!error->text().isEmpty());
    // A refused password must leave the dialog open, so the awaiting coroutine has not moved on.
    QVERIFY(!*closed);

    type(dialog, QStringLiteral("mailbox-password"), kMariaNewPassword);
    QTest::keyClick(dialog, Qt::Key_Return);
    // The flag is set only after the co_await returns, so this shows that callers awaiting the
    // dialog are resumed, not merely that it was hidden.
    QTRY_VERIFY_WITH_TIMEOUT(*closed, 10000);
    // Back without a restart: the same repository reads the mailbox again.
    QVERIFY(!awaitTask(maria.folders()).isEmpty());
}

// Widgets need a full QApplication, which this main creates before the test object.
QTEST_MAIN(TestAccountsEndToEnd)
#include "test_accounts_end_to_end.moc"
