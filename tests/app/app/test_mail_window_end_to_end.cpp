// ostrel-test: engine keyring xvfb screenshots no-asan
// The real window (root view, accounts shell, mailbox screen and its parts) against the reference
// engine's demo account: signing in, reading the inbox, folders, actions, spaces, search and
// mail arriving while the window is open. Saves the mail window's screenshots. Left out of the
// sanitizer run: an HTML message brings in the web engine, which is not built with it.
#include "app/ostrel_mail_app.h"
#include "core/format.h"
#include "core/network/engine_http.h"
#include "core/theme/theme.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/snack_bar_host.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/presentation/pages/empty_space_page.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "core/views/text_field.h"
#include "app/features/auth/memory_vault.h"
#include "core/platform/window_control.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/desktop/data/linux_desktop_shell.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/compose/domain/usecases/prepare_draft.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_title_bar.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/presentation/views/discard_dialog.h"
#include "features/compose/presentation/views/recipient_field.h"
#include "features/compose/presentation/views/suggestion_list.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/views/message_view.h"
#include "features/mail/presentation/pages/attachment_viewer_page.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"
#include "support/await_task.h"
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"
#include "features/mail/presentation/pages/tabs_settings_page.h"
#include "features/mail/presentation/views/category_tab.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/tab_card.h"
#include "features/mail/presentation/views/tab_dialog.h"
#include "core/views/chip.h"
#include "core/views/icon_button.h"
#include "core/views/navigator.h"
#include "core/views/popup_menu.h"
#include "core/views/switch_button.h"
#include "features/mail/presentation/views/mail_search_field.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"
#include "support/engine_api.h"
#include "support/quiet_platform.h"
#include "support/engine_process.h"
#include "support/screenshot.h"
#include "support/signed_in_window.h"

#include <QJsonArray>
#include <QAction>
#include <QFileDialog>
#include <QGraphicsView>
#include <QScreen>
#include <QSignalSpy>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QListView>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace ostrel;

namespace {

// One value serves the seed command, the window's sign-in, the second session and each EngineApi
// login. The demo account is created with it, so a different word in any of those places makes the
// login fail.
const QString kPassword = QStringLiteral("demo-senha-de-teste");

// The host's side of the window commands, for the program's real status-bar shell.
class TestWindowControl : public WindowControl
{
public:
    // Null until initTestCase sets it. The shell receives this object before the window exists, so
    // show() must not be called before that assignment.
    QWidget *window = nullptr;

    // Makes a hidden window visible before raising it and asking for activation. The window is
    // dereferenced without a check.
    void show() override
    {
        window->show();
        window->raise();
        window->activateWindow();
    }
    // Does nothing, so a quit command from the shell leaves the test process running.
    void quit() override {}
    // Reports start at login as off, whatever was set before. The setter below answers with the
    // value it was asked for and stores nothing, so the desktop's own autostart settings stay
    // untouched.
    std::optional<bool> getLaunchAtLogin() override { return false; }
    bool setLaunchAtLogin(bool enabled) override { return enabled; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and here they share one engine,
// one account and one window. What a slot leaves behind is the start of the next: archived mail
// stays archived, the message that arrives becomes row 0, and the layout tests put theme, size and
// reading pane back when they finish. The last slot leaves the window on another mailbox with an
// expired password, so a slot added after it would not start from the demo inbox.
class TestMailWindowEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. A skip or a failed check in it keeps the test slots from
    // running, while cleanupTestCase still runs.
    void initTestCase();
    void cleanupTestCase();
    void signsInToTheInboxOfTheDemoAccount();
    void opensAFolderFromTheMenu();
    void archivesTwoCheckedRows();
    void searchesBySenderAndCloses();
    void showsMailArrivingWithoutUserAction();
    void managesInboxTabsFromTheTabsBar();
    void writesFromEscreverAndRepliesToAll();
    void trayComposeShowsTheHiddenWindowWithANewMessage();
    void savesTheMailWindowAtThreeWidths();
    void savesReadingInTheThreeLayouts();
    void showsTheEmptySpacePage();
    void showsThePasswordBanner();

private:
    // These helpers search the widget tree at each call and hold no pointer, because the shell
    // swaps its content during the run: the mailbox page is absent while an empty space is shown.
    // Each step passes a null on to the next, so a missing page gives a null list and zero rows.
    [[nodiscard]] AccountsShell *shell() const { return m_window->findChild<AccountsShell *>(); }
    [[nodiscard]] MailboxPage *page() const { return m_window->findChild<MailboxPage *>(); }
    [[nodiscard]] MailboxView *view() const { return page() ? page()->view() : nullptr; }
    [[nodiscard]] MessageList *list() const { return view() ? view()->messageList() : nullptr; }
    [[nodiscard]] MessageListModel *model() const { return list() ? list()->model() : nullptr; }
    // Counts the list's footer row too when there is one. Zero means an empty list or no list at
    // all, which is why the waits ask for more than zero.
    [[nodiscard]] int rows() const { return model() ? model()->rowCount() : 0; }
    // Needs a model: unlike rows(), it does not check for null, so wait for the list first.
    [[nodiscard]] QVariant row(int index, int role) const { return model()->index(index, 0).data(role); }
    [[nodiscard]] QStringList subjects() const;
    void waitForList() const;
    void clickRow(int index, MessageTileDelegate::Control control);
    void shoot(const QString &name);
    // The first message of an inbox tab's first page that `wanted` accepts, the tab opened.
    // Opens an inbox tab with its bar; true once its first page is listed.
    bool openTab(const QString &tab);
    std::optional<MessageSummary> firstShown(const QString &tab, const std::function<bool(const Message &)> &wanted);
    // Opens a row as a click does; the view once its header is in (and its web page loaded).
    MessageView *openAndWait(const MessageSummary &row);
    void closeMessage();
    TabsSettingsPage *openTabsSettings();
    void closeTabsSettings();
    [[nodiscard]] CategoryTabs *tabsBar() const { return view() ? view()->findChild<CategoryTabs *>() : nullptr; }

    // Declared first, so it is destroyed after the window and the second session, which talk to
    // it.
    test::EngineProcess m_engine;
    QString m_email;
    // Another session of the account, to read what the engine holds.
    std::unique_ptr<EngineHttp> m_http;
    // Holds a reference to *m_http, as m_mail's data source holds a pointer to it. Both must go
    // before the HTTP client does.
    std::unique_ptr<AuthRepositoryImpl> m_auth;
    std::unique_ptr<MailRepositoryImpl> m_mail;
    // Declared before m_client, so it outlives the desktop shell that keeps its address.
    TestWindowControl m_control;
    // Not owned: m_client receives the shell, and this pointer serves to reach its menu. Like
    // m_window and m_app, it is invalid once m_client is reset.
    LinuxDesktopShell *m_shell = nullptr;
    std::unique_ptr<test::SignedInWindow> m_client;
    QMainWindow *m_window = nullptr;
    OstrelMailApp *m_app = nullptr;
};

void TestMailWindowEndToEnd::initTestCase()
{
    // Must come before anything looks up a standard path: from here on Qt answers with test
    // directories, so settings and caches of the person running the test are neither read nor
    // changed.
    QStandardPaths::setTestModeEnabled(true);
    if (test::EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    // The account is seeded before the server starts. The command prints a line such as "demo
    // account: someone@host", and the expression below takes the run of non-space characters after
    // the colon as the address used in the rest of the run.
    const std::optional<QString> seeded = m_engine.command({QStringLiteral("seed-demo"), QStringLiteral("--password"), kPassword});
    QVERIFY(seeded);
    const auto account = QRegularExpression(QStringLiteral("demo account: (\\S+)")).match(*seeded);
    QVERIFY2(account.hasMatch(), qPrintable(*seeded));
    m_email = account.captured(1);
    // Streams re-check the mailbox password at each keep-alive: every second here.
    QVERIFY2(m_engine.start(20000, {QStringLiteral("--keepalive"), QStringLiteral("1")}), qPrintable(m_engine.log()));

    // The desktop shell as the program starts it: set up before the application takes it.
    auto desktop = std::make_unique<LinuxDesktopShell>(&m_control);
    // init() is asynchronous and has to finish here, while this function still holds the shell.
    test::awaitTask(desktop->init());
    // Taken before the move below empties the smart pointer. The move changes the owner and not
    // the object's address, so the pointer stays good as long as the client keeps the shell.
    m_shell = desktop.get();
    m_client = std::make_unique<test::SignedInWindow>(m_engine.baseUrl(), std::move(desktop));
    m_window = &m_client->window();
    // Completes the control given to the shell earlier. From here a show command has a window to
    // act on.
    m_control.window = m_window;
    m_app = &m_client->app();
    QVERIFY(m_client->signIn(m_email, kPassword));
    m_http = std::make_unique<EngineHttp>(m_engine.baseUrl());
    // The second session keeps its credentials in a store in memory, so it neither needs the
    // system keyring nor disturbs what the window saved there.
    m_auth = std::make_unique<AuthRepositoryImpl>(*m_http, std::make_unique<test::MemoryVault>(std::make_shared<test::MemoryVault::Store>()));
    // login() gives back the address it signed in. The mail repository below uses the same HTTP
    // client, so this has to succeed before m_mail reads anything.
    QCOMPARE(test::awaitTask(m_auth->login(m_email, kPassword)), m_email);
    m_mail = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(m_http.get(), m_email));
    QCOMPARE(shell()->email(), m_email);
    // Leaves the window with its first page listed, which the first test reads without waiting.
    waitForList();
}

void TestMailWindowEndToEnd::cleanupTestCase()
{
    // The window goes first, while the engine still answers, so its open streams and requests do
    // not lose their server. The repositories follow, then the HTTP client they point to, and the
    // engine stops last. After a skipped setup these pointers are null and the resets do nothing.
    m_client.reset();
    m_mail.reset();
    m_auth.reset();
    m_http.reset();
    m_engine.stop();
}

// The subjects in list order without the footer: three messages and a footer give three entries.
// With the footer at the end, entry n belongs to row n, which the archive test relies on.
QStringList TestMailWindowEndToEnd::subjects() const
{
    QStringList all;
    for (int i = 0; i < rows(); ++i) {
        if (!row(i, MessageListModel::FooterRole).toBool())
            all << row(i, MessageListModel::SubjectRole).toString();
    }
    return all;
}

// Waits in two steps because the second one dereferences page(). The row count is asked for as
// well as the end of loading, so an empty folder runs into the timeout. A failed check returns
// from this helper and marks the test as failed, but the caller's next line still runs.
void TestMailWindowEndToEnd::waitForList() const
{
    QTRY_VERIFY_WITH_TIMEOUT(view() && view()->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cubit().state().loading && rows() > 0, 20000);
}

void TestMailWindowEndToEnd::clickRow(int index, MessageTileDelegate::Control control)
{
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // list view around it. An empty rectangle means the row does not draw that control at its
    // present width or state.
    const QRect rect = list()->controlRect(index, control);
    QVERIFY2(!rect.isEmpty(), "the row does not show that control");
    QTest::mouseClick(list()->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestMailWindowEndToEnd::shoot(const QString &name)
{
    // Handles what is already queued, such as a resize or a theme change, before the pause starts
    // counting.
    QCoreApplication::processEvents();
    QTest::qWait(250); // animations of hover, checks and the menu settle
    const QString path = test::saveScreenshot(m_window, name);
    QVERIFY(!path.isEmpty());
    // The web view draws through the GPU path, which a widget grab does not always capture:
    // the window as the X server shows it, when it can be had.
    if (QScreen *screen = m_window->screen(); screen && m_window->findChild<EmailFrame *>()) {
        // Writes over the file just saved, under the same path. A null pixmap, as when the
        // platform does not allow grabbing, leaves the widget's own picture in place.
        const QPixmap shown = screen->grabWindow(m_window->winId());
        if (!shown.isNull())
            QVERIFY(shown.save(path));
    }
}

// Returns false when there is no tabs bar, as outside the inbox or during a search, when the bar
// lacks the tab, or when no row is listed within ten seconds. An empty tab therefore counts as not
// opened.
bool TestMailWindowEndToEnd::openTab(const QString &tab)
{
    CategoryTab *button = tabsBar() ? tabsBar()->tab(tab) : nullptr;
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    // The three conditions belong together: the category tells that the click was taken, the end
    // of loading that the page came in, and the rows that the list has received it.
    return QTest::qWaitFor([&] {
        const MailboxState &state = page()->cubit().state();
        return state.category && state.category->id == tab && !state.loading && rows() > 0;
    }, 10000);
}

// Reads each listed message in full through the second session, since a summary has no body or
// attachment list for `wanted` to judge. Reading stops at the first match. The folder is INBOX for
// every tab, because tabs are categories of the inbox and not folders.
std::optional<MessageSummary> TestMailWindowEndToEnd::firstShown(const QString &tab, const std::function<bool(const Message &)> &wanted)
{
    if (!openTab(tab))
        return std::nullopt;
    for (const MessageSummary &row : page()->cubit().state().pageMessages()) {
        if (wanted(test::awaitTask(m_mail->message(QStringLiteral("INBOX"), row.uid))))
            return row;
    }
    return std::nullopt;
}

// Null when no message view with a header appears within 20 seconds. The pointer belongs to the
// window and holds until the message is closed.
MessageView *TestMailWindowEndToEnd::openAndWait(const MessageSummary &row)
{
    view()->openMessage(row);
    MessageView *shown = nullptr;
    const bool ready = QTest::qWaitFor([&] {
        // Cleared at each poll, as a view found in the previous round may have been deleted while
        // events ran.
        shown = nullptr;
        // More than one message view can exist at a time, for instance one on its way out. It has
        // to be visible and have its header, which separates the loaded message from a view that
        // is still waiting.
        for (MessageView *candidate : m_window->findChildren<MessageView *>()) {
            if (candidate->isVisible() && candidate->findChild<QWidget *>(QStringLiteral("message-header")))
                shown = candidate;
        }
        return shown != nullptr;
    }, 20000);
    if (!ready)
        return nullptr;
    // A message without a web view, such as plain text, skips this and goes straight to the last
    // pause.
    if (EmailFrame *frame = shown->frame(); frame && frame->webView()) {
        QSignalSpy loaded(frame, &EmailFrame::loaded);
        if (frame->loads() == 0 || !loaded.wait(3000))
            QTest::qWait(300);
    }
    QTest::qWait(400);
    return shown;
}

// Closes the message the way its layout needs and waits until the selection is empty and the list
// screen is visible, so another tab can be clicked right after.
void TestMailWindowEndToEnd::closeMessage()
{
    if (view()->layoutMode() == MailboxView::Layout::narrow) {
        // In the narrow layout the message is a page of its own on the navigator, so Escape goes
        // to the topmost page. In the other layouts it lives inside the mailbox view, and clearing
        // the selection closes it.
        QWidget *top = m_window->findChild<Navigator *>()->top();
        QTest::keyClick(top, Qt::Key_Escape);
    } else {
        page()->cubit().clearSelection();
    }
    QTRY_VERIFY(!page()->cubit().state().selectedUid);
    QTRY_VERIFY(view()->isVisible());
}

// Goes through the bar's menu as a user would. Null when there is no tabs bar, when the menu's
// first entry is not "customize", or when the page is not ready in time.
TabsSettingsPage *TestMailWindowEndToEnd::openTabsSettings()
{
    auto *options = tabsBar() ? tabsBar()->findChild<IconButton *>(QStringLiteral("tabs-menu")) : nullptr;
    if (!options)
        return nullptr;
    QTest::mouseClick(options, Qt::LeftButton);
    auto *menu = tabsBar()->findChild<PopupMenu *>(QStringLiteral("tabs-options"));
    if (!menu || menu->entries().empty() || menu->entries()[0].value != QStringLiteral("customize"))
        return nullptr;
    // entryRect() is relative to the menu, so the menu itself is the target of the click. The
    // check above makes sure that entry 0 exists and is the right one.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(0).center());
    TabsSettingsPage *settings = nullptr;
    // Visible is not enough: the callers read state().config without checking it, so the page
    // counts as open once its configuration has arrived.
    const bool shown = QTest::qWaitFor([&] {
        settings = m_window->findChild<TabsSettingsPage *>();
        return settings && settings->isVisible() && settings->cubit().state().config;
    }, 10000);
    return shown ? settings : nullptr;
}

// Sends Escape to the navigator's top page. The settings page may be hidden first and deleted
// later, so either counts as closed, and it is looked up again at each poll because the first
// pointer may no longer be valid.
void TestMailWindowEndToEnd::closeTabsSettings()
{
    auto *settings = m_window->findChild<TabsSettingsPage *>();
    QVERIFY(settings);
    QTest::keyClick(Navigator::of(settings)->top(), Qt::Key_Escape);
    QTRY_VERIFY(!m_window->findChild<TabsSettingsPage *>() || !m_window->findChild<TabsSettingsPage *>()->isVisible());
    QTRY_VERIFY(view()->isVisible());
}

void TestMailWindowEndToEnd::signsInToTheInboxOfTheDemoAccount()
{
    // The same first page, read by another session of the account straight from the engine.
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(m_email, kPassword));
    // Asks for the primary category because that is the tab the window opens with. Without the
    // filter the engine's list could hold mail that the window shows in other tabs.
    const QJsonArray expected = api.get(QStringLiteral("/v1/folders/INBOX/messages?category=primary")).body.value(QStringLiteral("messages")).toArray();
    QVERIFY(expected.size() >= 5);
    QCOMPARE(page()->cubit().state().current->name, QStringLiteral("INBOX"));
    QVERIFY(rows() >= 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject want = expected.at(i).toObject();
        const QJsonObject from = want.value(QStringLiteral("from")).toArray().at(0).toObject();
        const QString name = from.value(QStringLiteral("name")).toString();
        QCOMPARE(row(i, MessageListModel::UidRole).toLongLong(), want.value(QStringLiteral("uid")).toInteger());
        QCOMPARE(row(i, MessageListModel::SenderRole).toString(), name.isEmpty() ? from.value(QStringLiteral("email")).toString() : name);
        QCOMPARE(row(i, MessageListModel::SubjectRole).toString(), want.value(QStringLiteral("subject")).toString());
        // The engine's date is turned into local time before formatting, as the row shows the
        // reader's own day and hour. A date compared in UTC could fall on another day near
        // midnight.
        const QDateTime date = QDateTime::fromString(want.value(QStringLiteral("date")).toString(), Qt::ISODate).toLocalTime();
        QCOMPARE(row(i, MessageListModel::DateRole).toString(), formatShortDate(date));
        QCOMPARE(row(i, MessageListModel::SeenRole).toBool(), want.value(QStringLiteral("seen")).toBool());
        QVERIFY(!row(i, Qt::AccessibleTextRole).toString().isEmpty());
    }
    // The demo inbox has unread mail, and an unread row says so to a screen reader.
    int unseen = -1;
    // Stops at the first unread row. With rows 0 and 1 read and row 2 unread, the value stays -1
    // twice, becomes 2, and the loop condition ends the search. If every row is read it remains -1
    // and the check below fails.
    for (int i = 0; i < rows() && unseen < 0; ++i)
        unseen = row(i, MessageListModel::SeenRole).toBool() ? -1 : i;
    QVERIFY(unseen >= 0);
    QVERIFY(row(unseen, Qt::AccessibleTextRole).toString().contains(QStringLiteral("não lida")));
}

void TestMailWindowEndToEnd::opensAFolderFromTheMenu()
{
    // Menu entries are found by the engine's folder name and not by the translated label on
    // screen.
    auto *sent = view()->sideMenu()->findChild<QWidget *>(QStringLiteral("folder-Sent"));
    QVERIFY(sent);
    QTest::mouseClick(sent, Qt::LeftButton);
    // Waiting for the folder's name comes first. The inbox rows are still listed right after the
    // click, so waitForList() alone could pass before the folder has changed.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().current && page()->cubit().state().current->name == QStringLiteral("Sent"), 10000);
    waitForList();
    QVERIFY(!page()->cubit().state().category); // no tabs outside the inbox
    QVERIFY(!view()->findChild<QWidget *>(QStringLiteral("tabs-menu")));

    auto *inbox = view()->sideMenu()->findChild<QWidget *>(QStringLiteral("folder-INBOX"));
    QVERIFY(inbox);
    QTest::mouseClick(inbox, Qt::LeftButton);
    // The category returns with the inbox, which shows that its tabs are back. The following tests
    // start from this state.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().category.has_value(), 10000);
    waitForList();
}

void TestMailWindowEndToEnd::archivesTwoCheckedRows()
{
    // Both keys are needed. UIDs tell that the two rows have left the list, but a UID belongs to
    // one folder and the moved messages get others in the archive, so there they are looked for by
    // subject.
    const QStringList before = subjects();
    const qint64 first = row(0, MessageListModel::UidRole).toLongLong();
    const qint64 second = row(1, MessageListModel::UidRole).toLongLong();
    clickRow(0, MessageTileDelegate::Control::check);
    clickRow(1, MessageTileDelegate::Control::check);
    // The archive button acts on the whole checked set, so both clicks must have been counted
    // before it is pressed.
    QTRY_COMPARE(page()->cubit().state().checked.size(), 2);
    auto *archive = view()->findChild<QAbstractButton *>(QStringLiteral("action-archive"));
    QVERIFY(archive && archive->isVisible());
    QTest::mouseClick(archive, Qt::LeftButton);

    // The snack bar appears after the action and names how many messages it moved. No message at
    // all compares as an empty text, so the check keeps polling.
    QTRY_COMPARE_WITH_TIMEOUT(shell()->snackBars()->message().value_or(QString()), QStringLiteral("2 mensagens arquivadas"), 10000);
    for (int i = 0; i < rows(); ++i) {
        const qint64 uid = row(i, MessageListModel::UidRole).toLongLong();
        QVERIFY(uid != first && uid != second);
    }
    // The engine agrees: both are in the archive now.
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(m_email, kPassword));
    QStringList archived;
    for (const QJsonValue &m : api.get(QStringLiteral("/v1/folders/Archive/messages")).body.value(QStringLiteral("messages")).toArray())
        archived << m.toObject().value(QStringLiteral("subject")).toString();
    QVERIFY(archived.contains(before.at(0)));
    QVERIFY(archived.contains(before.at(1)));
}

void TestMailWindowEndToEnd::searchesBySenderAndCloses()
{
    // The row gives the display name and the engine the address. Both come from the first message
    // of the primary tab, so the name expected in every result belongs to the address being
    // searched.
    const QString sender = row(0, MessageListModel::SenderRole).toString();
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(m_email, kPassword));
    const QJsonObject first = api.get(QStringLiteral("/v1/folders/INBOX/messages?category=primary")).body.value(QStringLiteral("messages")).toArray().at(0).toObject();
    const QString address = first.value(QStringLiteral("from")).toArray().at(0).toObject().value(QStringLiteral("email")).toString();
    const QStringList inbox = subjects();

    MailSearchField *search = view()->searchField();
    QVERIFY(search);
    // The shortcut is sent from the list, to see that it works while the list has the focus and
    // not just from the search field.
    list()->view()->setFocus();
    QTest::keyClick(list()->view(), Qt::Key_F, Qt::ControlModifier);
    // Asks the window for its focus widget and not the application: the application has none while
    // no window is active.
    QTRY_COMPARE(m_window->focusWidget(), search->field()->lineEdit());
    QTest::keyClicks(search->field()->lineEdit(), QStringLiteral("de:") + address);
    QTest::keyClick(search->field()->lineEdit(), Qt::Key_Return);
    // The inbox rows are still there when Return is pressed, so a row count proves nothing alone.
    // The query and the end of loading have to be seen with it.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().query.has_value() && !page()->cubit().state().loading && rows() > 0, 10000);
    for (int i = 0; i < rows(); ++i) {
        if (!row(i, MessageListModel::FooterRole).toBool())
            QCOMPARE(row(i, MessageListModel::SenderRole).toString(), sender);
    }
    QVERIFY(!view()->findChild<QWidget *>(QStringLiteral("tabs-menu"))); // no tabs during a search

    auto *close = view()->findChild<QAbstractButton *>(QStringLiteral("clear-search"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // An empty query together with finished loading marks the return to the folder. The subjects
    // are then polled against the list saved before the search, so closing it must restore the
    // same messages in the same order.
    QTRY_VERIFY_WITH_TIMEOUT(!page()->cubit().state().query && !page()->cubit().state().loading, 10000);
    QTRY_COMPARE(subjects(), inbox);
    QVERIFY(search->field()->text().isEmpty());
}

void TestMailWindowEndToEnd::showsMailArrivingWithoutUserAction()
{
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(m_email, kPassword));
    const QString subject = QStringLiteral("Chegou agora, sem clicar em nada");
    QVERIFY(api.sendMail(m_email, subject, QStringLiteral("Olá!")));
    // Nothing is clicked or refreshed between sending and this check, so the message can reach row
    // 0 only through the window's own updates. The limit leaves time for delivery and the notice
    // after it.
    QTRY_COMPARE_WITH_TIMEOUT(row(0, MessageListModel::SubjectRole).toString(), subject, 15000);
    QVERIFY(!row(0, MessageListModel::SeenRole).toBool());
}

void TestMailWindowEndToEnd::managesInboxTabsFromTheTabsBar()
{
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().category && page()->cubit().state().category->id == QStringLiteral("primary")
                                 && !page()->cubit().state().loading, 10000);
    // A sender of "Principal" that gets an own tab.
    const MessageSummary first = page()->cubit().state().pageMessages().at(0);
    // Lower case, because the rule's chip is looked up by this spelling and the addresses in the
    // tab are compared in it. value(0) gives an empty address for a message without a sender,
    // which the next check catches.
    const QString sender = first.from.value(0).email.toLower();
    QVERIFY(!sender.isEmpty());
    QVERIFY(tabsBar() && tabsBar()->tab(QStringLiteral("promotions")));

    // "Personalizar abas" from the bar's menu: an own tab "Clientes" with that address.
    TabsSettingsPage *settings = openTabsSettings();
    QVERIFY(settings);
    QTest::mouseClick(settings->findChild<Button *>(QStringLiteral("new-tab")), Qt::LeftButton);
    TabDialog *dialog = nullptr;
    // The assignment inside the condition keeps the dialog found by the last poll, so the lines
    // below use the one that is visible.
    QTRY_VERIFY((dialog = m_window->findChild<TabDialog *>()) && dialog->isVisible());
    QTest::keyClicks(dialog->findChild<TextField *>(QStringLiteral("tab-name"))->lineEdit(), QStringLiteral("Clientes"));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("tab-icon-work")), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Return);
    // Accepts the tab once its id no longer has the prefix for new tabs. Until then the id is
    // provisional, and the card, buttons and fields below are named after the final one.
    auto ownTab = [&]() -> std::optional<MailCategory> {
        for (const MailCategory &tab : settings->cubit().state().config->tabs) {
            if (tab.name == QLatin1String("Clientes") && !tab.id.startsWith(MailCategory::newIdPrefix))
                return tab;
        }
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ownTab().has_value(), 10000);
    // Copied out, because the configuration is replaced as rules are added and the tab deleted,
    // while the id is needed until the end of the test.
    const QString id = ownTab()->id;
    QTRY_VERIFY(settings->findChild<TabCard *>(QStringLiteral("tab-card-") + id));
    // The card has to be expanded before its sender field can be typed into.
    QTest::mouseClick(settings->findChild<IconButton *>(QStringLiteral("expand-") + id), Qt::LeftButton);
    auto *field = settings->findChild<TextField *>(QStringLiteral("add-sender-") + id);
    QTest::keyClicks(field->lineEdit(), sender);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // The chip is the sign that the address was accepted as a rule. The page is closed after that
    // and not before.
    QTRY_VERIFY_WITH_TIMEOUT(settings->findChild<Chip *>(QStringLiteral("rule-") + sender), 10000);
    closeTabsSettings();

    // The bar shows the tab with the engine's unseen count; opening it lists the sender's mail.
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(m_email, kPassword));
    // Read without a category, the folder's answer carries the counts of all tabs keyed by id. The
    // new id must be among them, and a failure prints the ids that are.
    const QJsonObject counts = api.get(QStringLiteral("/v1/folders/INBOX/messages")).body.value(QStringLiteral("categories")).toObject();
    QVERIFY2(counts.contains(id), qPrintable(QStringList(counts.keys()).join(u',')));
    const qint64 unseen = counts.value(id).toObject().value(QStringLiteral("unseen")).toInteger();
    CategoryTab *tab = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tab = tabsBar()->tab(id)) && tab->isVisible(), 10000);
    // The tab may show up before its number does, so the count is polled by itself.
    QTRY_COMPARE(tab->count(), unseen);
    // The count is part of the name for a screen reader when there is something unread: 3 gives
    // "Clientes (3)", 0 gives "Clientes".
    QCOMPARE(tab->accessibleName(), unseen > 0 ? QStringLiteral("Clientes (%1)").arg(unseen) : QStringLiteral("Clientes"));
    QTest::mouseClick(tab, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().category && page()->cubit().state().category->id == id
                                 && !page()->cubit().state().loading && rows() > 0, 10000);
    const QStringList inTab = subjects();
    QVERIFY(inTab.contains(first.subject));
    // Checks the rule from the other side: besides holding the first message, the tab may hold no
    // mail from another sender.
    for (const MessageSummary &row : page()->cubit().state().pageMessages())
        QCOMPARE(row.from.value(0).email.toLower(), sender);

    // "Promoções" hidden: gone from the bar.
    settings = openTabsSettings();
    QVERIFY(settings);
    auto *promotions = settings->findChild<SwitchButton *>(QStringLiteral("show-promotions"));
    QVERIFY(promotions && promotions->isChecked());
    QTest::mouseClick(promotions, Qt::LeftButton);
    // The tooltip names what the next click would do. "Mostrar aba" therefore means that the tab
    // is hidden now and the change has gone through.
    QTRY_COMPARE_WITH_TIMEOUT(promotions->toolTip(), QStringLiteral("Mostrar aba"), 10000);
    // The own tab deleted: its mail returns to "Principal".
    QTest::mouseClick(settings->findChild<IconButton *>(QStringLiteral("delete-") + id), Qt::LeftButton);
    ConfirmDialog *confirm = nullptr;
    // Deleting asks first, and the card goes away after the confirmation.
    QTRY_VERIFY((confirm = m_window->findChild<ConfirmDialog *>()) && confirm->isVisible());
    QTest::mouseClick(confirm->findChild<Button *>(QStringLiteral("confirm-delete-tab")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!settings->findChild<TabCard *>(QStringLiteral("tab-card-") + id), 10000);
    closeTabsSettings();
    QTRY_VERIFY_WITH_TIMEOUT(!tabsBar()->tab(id) && !tabsBar()->tab(QStringLiteral("promotions")), 10000);
    QVERIFY(tabsBar()->tab(QStringLiteral("primary")));
    // The deleted tab was the open one, so the page has to fall back to the primary tab by itself.
    // No tab is clicked here.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().category && page()->cubit().state().category->id == QStringLiteral("primary")
                                 && !page()->cubit().state().loading, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(subjects().contains(first.subject), 10000);

    // "Promoções" back for the screenshots that follow.
    settings = openTabsSettings();
    QVERIFY(settings);
    promotions = settings->findChild<SwitchButton *>(QStringLiteral("show-promotions"));
    // The switch is off at this point, so one click turns it on. The layout test later opens this
    // tab to find a newsletter and fails if the bar lacks it.
    QTest::mouseClick(promotions, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(promotions->toolTip(), QStringLiteral("Esconder aba"), 10000);
    closeTabsSettings();
    QTRY_VERIFY_WITH_TIMEOUT(tabsBar()->tab(QStringLiteral("promotions")), 10000);
}

void TestMailWindowEndToEnd::writesFromEscreverAndRepliesToAll()
{
    MailRepositoryImpl &mail = *m_mail;
    // A small file with every byte value, to see that nothing is lost on the way.
    QTemporaryDir files;
    QByteArray bytes;
    // Gives 768 bytes, each value from 0 to 255 three times over: byte 300 is 300 % 256 = 44. Zero
    // bytes, line breaks and values above 127 are all in it, which are the ones a text conversion
    // on the way would change.
    for (int i = 0; i < 3 * 256; ++i)
        bytes.append(char(i % 256));
    QFile file(files.filePath(QStringLiteral("orçamento.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing writes out what is still buffered, so the window later reads the whole file from
    // disk.
    file.close();

    auto *escrever = view()->sideMenu()->findChild<QAbstractButton *>(QStringLiteral("compose"));
    QVERIFY(escrever && escrever->isVisible());
    QCOMPARE(escrever->accessibleName(), QStringLiteral("Escrever"));
    QTest::mouseClick(escrever, Qt::LeftButton);
    ComposeWindow *window = nullptr;
    // The window can be visible before its form is built, and the next line uses the form, so both
    // are waited for.
    QTRY_VERIFY_WITH_TIMEOUT((window = m_window->findChild<ComposeWindow *>()) && window->isVisible() && window->form(), 10000);
    ComposeForm *form = window->form();
    RecipientField *to = form->recipients(int(RecipientKind::to));
    QTRY_COMPARE(QApplication::focusWidget(), to->input());

    // "ana" offers the demo contact; the keyboard takes it. A copy to oneself, typed.
    QTest::keyClicks(to->input(), QStringLiteral("ana"));
    QTRY_VERIFY_WITH_TIMEOUT(to->suggestionList()->isVisible() && !to->suggestionList()->options().isEmpty(), 10000);
    const QString ana = QStringLiteral("ana.lima@ostrel.test");
    const QList<Address> options = to->suggestionList()->options();
    // Has to come before the loop below, which ends when the highlighted suggestion is this
    // address and would not end if it were missing.
    QVERIFY(std::any_of(options.begin(), options.end(), [&](const Address &a) { return a.email == ana; }));
    // Presses Down until the address is highlighted, wherever the engine ranked it: two places
    // below the current one means two presses. Return then takes the highlighted suggestion.
    while (to->suggestionList()->options().at(to->suggestionList()->currentIndex()).email != ana)
        QTest::keyClick(to->input(), Qt::Key_Down);
    QTest::keyClick(to->input(), Qt::Key_Return);
    // The comma ends the address and turns it into a chip, without the suggestion list. This
    // second recipient also brings the message back to the inbox, which is checked further down.
    QTest::keyClicks(to->input(), m_email + QStringLiteral(","));
    QStringList chips;
    for (Chip *chip : to->chips())
        chips << chip->toolTip();
    QCOMPARE(chips, QStringList({ana, m_email}));

    // The milliseconds make the subject unique, so the searches by subject below find this message
    // and not one from an earlier run on the same account.
    const QString subject = QStringLiteral("Orcamento pela janela %1").arg(QDateTime::currentMSecsSinceEpoch());
    // Follows the keyboard order from recipients to subject to body, with the focus checked at
    // each step. Text typed into the wrong field would otherwise show up as a puzzling failure
    // later.
    QTest::keyClick(to->input(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->subject());
    QTest::keyClicks(form->subject(), subject);
    QTest::keyClick(form->subject(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->body());
    QTest::keyClicks(form->body(), QStringLiteral("Oi, Ana! Segue o orcamento."));
    // "Anexar" opens the desktop's file dialog; the file chosen there becomes a chip.
    form->findChild<QAbstractButton *>(QStringLiteral("compose-attach"))->click();
    QFileDialog *chooser = nullptr;
    // The dialog is created after the click and runs as a modal one, so it is found as the active
    // modal widget.
    QTRY_VERIFY_WITH_TIMEOUT((chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) && chooser->isVisible(), 10000);
    // The name Qt gives to the file name field of its own dialog. A full path typed there is
    // accepted from any directory.
    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(file.fileName());
    QTest::keyClick(name, Qt::Key_Return);
    // Sending must wait for this: the file enters the draft after the dialog closes, and a message
    // sent before would go without it.
    QTRY_COMPARE_WITH_TIMEOUT(window->session()->cubit().state().draft.attachments.size(), 1, 10000);

    // Ctrl+Enter sends: the window closes with the confirmation.
    QTest::keyClick(form->body(), Qt::Key_Return, Qt::ControlModifier);
    // The window may be hidden before it is deleted, so either counts as closed.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<ComposeWindow *>() || !m_window->findChild<ComposeWindow *>()->isVisible(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(shell()->snackBars()->message().value_or(QString()), ComposeSession::sentText, 10000);

    // The engine holds it in "Enviados" with the attachment's bytes intact.
    const PagedMessages sent = test::awaitTask(mail.messages(QStringLiteral("Sent")));
    const auto copy = std::find_if(sent.messages.begin(), sent.messages.end(), [&](const MessageSummary &m) { return m.subject == subject; });
    QVERIFY(copy != sent.messages.end());
    const Message message = test::awaitTask(mail.message(QStringLiteral("Sent"), copy->uid));
    QCOMPARE(message.attachments.size(), 1);
    QCOMPARE(message.attachments.first().filename, QStringLiteral("orçamento.pdf"));
    // The attachment is asked for by the index the message gives it and compared byte for byte
    // with what was written to disk.
    QCOMPARE(test::awaitTask(mail.attachment(QStringLiteral("Sent"), copy->uid, message.attachments.first().index)), bytes);
    // The copy to oneself arrives through the events stream at the top of the list.
    QTRY_COMPARE_WITH_TIMEOUT(row(0, MessageListModel::SubjectRole).toString(), subject, 15000);

    // Reply to all from the message view: the recipients and the quote of the reply.
    const QList<MessageSummary> shown = page()->cubit().state().pageMessages();
    // One with somebody to copy when the page has it, else the message just sent (to Ana and oneself).
    std::optional<MessageSummary> withCopies;
    Draft expected;
    // Builds the reply for each listed message with the same use case the window is compared to.
    // The message just sent serves as a fallback, as it has no copies: with it at row 0 and a
    // message with copies at row 4, row 0 is stored first, then row 4 replaces it and the loop
    // ends.
    for (const MessageSummary &summary : shown) {
        const Draft draft = prepareDraft(ComposeMode::replyAll, test::awaitTask(mail.message(QStringLiteral("INBOX"), summary.uid)), m_email);
        // A reply with copies wins over anything found before. One without is taken when nothing
        // is stored yet and it is the message just sent.
        const bool better = !draft.cc.isEmpty() || (!withCopies && summary.subject == subject);
        if (!draft.to.isEmpty() && better) {
            withCopies = summary;
            expected = draft;
            if (!draft.cc.isEmpty())
                break;
        }
    }
    QVERIFY(withCopies);
    view()->openMessage(*withCopies);
    QAbstractButton *replyAll = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((replyAll = view()->findChild<QAbstractButton *>(QStringLiteral("reply-all"))) && replyAll->isVisible(), 10000);
    QTest::mouseClick(replyAll, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT((window = m_window->findChild<ComposeWindow *>()) && window->isVisible() && window->form(), 10000);
    form = window->form();
    QCOMPARE(window->titleBar()->findChild<QLabel *>(QStringLiteral("compose-title"))->text(), QStringLiteral("Responder a todos"));
    // The chip's tooltip is read because it holds the address, where its label may show a name.
    // The form pointer is copied, so this reads the reply's form and not the closed one.
    auto emails = [form](RecipientKind kind) {
        QStringList texts;
        for (Chip *chip : form->recipients(int(kind))->chips())
            texts << chip->toolTip();
        return texts;
    };
    QStringList wantTo, wantCc;
    for (const Address &a : expected.to)
        wantTo << a.email;
    for (const Address &a : expected.cc)
        wantCc << a.email;
    QCOMPARE(emails(RecipientKind::to), wantTo);
    QCOMPARE(emails(RecipientKind::cc), wantCc);
    // One's own address must be in neither field. The fallback message went to the account itself
    // as well, so this has something to leave out even then.
    QVERIFY(!wantTo.contains(m_email, Qt::CaseInsensitive) && !wantCc.contains(m_email, Qt::CaseInsensitive));
    QCOMPARE(form->subject()->text(), expected.subject);
    // The quote is an introduction ending in "escreveu:", then a line that starts with the quote
    // mark. Just that joint is checked, since the words before it vary with sender and date.
    QVERIFY(form->body()->toPlainText().contains(QStringLiteral(" escreveu:\n>")));
    QTRY_COMPARE(QApplication::focusWidget(), form->body());

    // Escape asks before throwing the reply away.
    QTest::keyClick(form->body(), Qt::Key_Escape);
    QWidget *discard = nullptr;
    // The reply already holds recipients and a quote, so Escape opens the question and the
    // composer stays until it is answered.
    QTRY_VERIFY_WITH_TIMEOUT((discard = m_window->findChild<QWidget *>(QLatin1String(DiscardDialog::objectName))) && discard->isVisible(), 10000);
    QTest::mouseClick(discard->findChild<QAbstractButton *>(QStringLiteral("discard-confirm")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<ComposeWindow *>() || !m_window->findChild<ComposeWindow *>()->isVisible(), 10000);
    // Closes the message opened for the reply, so the next test finds the list without a
    // selection.
    page()->cubit().clearSelection();
}

void TestMailWindowEndToEnd::trayComposeShowsTheHiddenWindowWithANewMessage()
{
    // Closed to the status bar, as the host does on close.
    m_window->hide();
    // Makes sure the window is really hidden, otherwise the visibility check after the menu
    // command would prove nothing.
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(m_shell->menu());
    auto *compose = m_shell->menu()->findChild<QAction *>(QStringLiteral("compose"));
    QVERIFY(compose);
    QCOMPARE(compose->text(), QStringLiteral("Escrever e-mail"));
    // Triggers the action directly, without opening the menu on screen. The window has to appear
    // first and the composer after it, so both are waited for.
    compose->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    ComposeWindow *window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = m_window->findChild<ComposeWindow *>()) && window->isVisible() && window->form(), 10000);
    QCOMPARE(window->titleBar()->findChild<QLabel *>(QStringLiteral("compose-title"))->text(), QStringLiteral("Nova mensagem"));
    // An empty draft tells that this is a new message and not the reply discarded in the test
    // before. It is also what lets Escape close it without a question below.
    const Draft &draft = window->session()->cubit().state().draft;
    QVERIFY(draft.to.isEmpty() && draft.subject.isEmpty() && draft.text.isEmpty());
    // The caret waits in "Para" for the window to be active. (Whether the window manager makes
    // it active is not ours to test: this display has none.)
    QTRY_COMPARE(m_window->focusWidget(), window->form()->recipients(int(RecipientKind::to))->input());

    // Nothing written: Escape closes it without asking.
    QTest::keyClick(window->form()->recipients(int(RecipientKind::to))->input(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<ComposeWindow *>() || !m_window->findChild<ComposeWindow *>()->isVisible(), 10000);
    // Checked after the composer has closed, so a question that appeared on the way and is still
    // there would be found.
    QVERIFY(!m_window->findChild<QWidget *>(QLatin1String(DiscardDialog::objectName)));
}

void TestMailWindowEndToEnd::savesTheMailWindowAtThreeWidths()
{
    // The theme is set on the host of the window's root, so the whole window changes at once.
    // attachedTo() gives a const pointer, hence the cast.
    ThemeHost &theme = *const_cast<ThemeHost *>(ThemeHost::attachedTo(m_app->buildRoot(m_window)));
    // Ten pictures for each theme, twenty in all: three at 700 (inbox, checked, drawer), three at
    // 1000 (inbox, hover, checked) and four at 1300 with the reading one.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        theme.setTheme(ostrelTheme(appearance));
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (const int width : {700, 1000, 1300}) {
            m_window->resize(width, 820);
            // The resize takes effect through events, so the picture waits until the view has the
            // new width. The control positions clicked below depend on it too.
            QTRY_COMPARE(view()->width(), width);
            waitForList();
            const QString name = QStringLiteral("mail-%1").arg(width);
            shoot(name + QStringLiteral("-inbox") + suffix);
            if (width >= 1000) {
                // A hovered wide row shows its actions instead of the date.
                const QRect first = list()->view()->visualRect(model()->index(2, 0));
                // Row 2 is hovered and not the first, so the picture shows it between ordinary
                // rows.
                QTest::mouseMove(list()->view()->viewport(), first.center());
                shoot(name + QStringLiteral("-hover") + suffix);
            }
            for (int i = 0; i < 3; ++i)
                clickRow(i, MessageTileDelegate::Control::check);
            QTRY_COMPARE(page()->cubit().state().checked.size(), 3);
            shoot(name + QStringLiteral("-checked") + suffix);
            // Cleared through the cubit, which works the same at every width. Rows left checked
            // would appear in the next picture and the next three clicks would uncheck them.
            page()->cubit().setChecked({});
            if (width == 1300) {
                // Beside the list: a message in the reading pane.
                view()->openMessage(page()->cubit().state().pageMessages().at(0));
                shoot(name + QStringLiteral("-reading") + suffix);
                page()->cubit().clearSelection();
            }
            if (width == 700) {
                view()->findChild<QAbstractButton *>(QStringLiteral("menu-button"))->click();
                shoot(name + QStringLiteral("-drawer") + suffix);
                // The drawer covers the list, so it has to be closed before the window is resized
                // for the next width. It may be gone or merely closed afterwards.
                QTest::keyClick(view()->drawer(), Qt::Key_Escape);
                QTRY_VERIFY(!view()->drawer() || !view()->drawer()->isOpen());
            }
        }
    }
    // Puts back the light theme and the wide window. With the reading pane off, this width gives
    // the in-place layout, which the next test starts from.
    theme.setTheme(ostrelTheme(Appearance::light));
    m_window->resize(1300, 860);
    QTRY_COMPARE(view()->layoutMode(), MailboxView::Layout::inPlace);
}

void TestMailWindowEndToEnd::savesReadingInTheThreeLayouts()
{
    // Images inside the body are left out: the viewer is opened from an attachment's chip, and an
    // inline image is shown as part of the message.
    const auto isImage = [](const Attachment &a) { return a.isImage() && !a.isInline; };
    // The two searches in the primary tab exclude each other: this one takes a message with no
    // HTML and no image attached, the next one needs an image. The pictures of plain text
    // therefore show nothing but text.
    const std::optional<MessageSummary> plain = firstShown(QStringLiteral("primary"), [&](const Message &m) {
        return m.html.isEmpty() && std::none_of(m.attachments.begin(), m.attachments.end(), isImage);
    });
    const std::optional<MessageSummary> photos = firstShown(QStringLiteral("primary"), [&](const Message &m) {
        return std::any_of(m.attachments.begin(), m.attachments.end(), isImage);
    });
    // Needs remote images that are still blocked, as the notice about them is checked below before
    // each picture.
    const std::optional<MessageSummary> newsletter = firstShown(QStringLiteral("promotions"), [](const Message &m) {
        return !m.html.isEmpty() && m.remoteImages > 0 && !m.imagesShown;
    });
    QVERIFY(plain && photos && newsletter);

    ThemeHost &theme = *const_cast<ThemeHost *>(ThemeHost::attachedTo(m_app->buildRoot(m_window)));
    ReadingPaneCubit &pane = m_app->readingPaneCubit();
    // The layout follows from width and pane together: 700 gives the narrow one, 1000 without the
    // pane opens messages in place, and 1300 with the pane shows them beside the list.
    const struct
    {
        const char *name;
        int width;
        bool pane;
        MailboxView::Layout layout;
    } layouts[] = {{"narrow", 700, false, MailboxView::Layout::narrow},
                   {"in-place", 1000, false, MailboxView::Layout::inPlace},
                   {"beside", 1300, true, MailboxView::Layout::beside}};
    // Three pictures for each layout and theme, plain text, newsletter and viewer: 3 × 3 × 2 = 18
    // files.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        theme.setTheme(ostrelTheme(appearance));
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        for (const auto &layout : layouts) {
            // The cubit can only be flipped here, so it is compared first. After the last layout
            // the pane is on, and the next theme starts with a layout that wants it off, which
            // takes one toggle.
            if (pane.state() != layout.pane)
                pane.toggle();
            m_window->resize(layout.width, 820);
            // The layout changes with the resize event. openAndWait() and closeMessage() depend on
            // the mode, so no message is opened before it is the expected one.
            QTRY_COMPARE(view()->layoutMode(), layout.layout);
            const QString name = QStringLiteral("reading-%1-").arg(QLatin1String(layout.name));

            for (const auto &[row, kind] : {std::pair{*plain, QStringLiteral("plain-text")}, std::pair{*newsletter, QStringLiteral("newsletter")}}) {
                // The two messages live in different tabs, so the tab is opened again for each,
                // and a row is opened from the list it belongs to.
                QVERIFY(openTab(kind == QStringLiteral("newsletter") ? QStringLiteral("promotions") : QStringLiteral("primary")));
                MessageView *message = openAndWait(row);
                QVERIFY2(message, qPrintable(name + kind));
                if (kind == QStringLiteral("newsletter")) {
                    auto *bar = message->findChild<QWidget *>(QStringLiteral("images-blocked"));
                    QVERIFY(bar && bar->isVisible());
                }
                shoot(name + kind + suffix);
                // Each message is closed before the next, because openAndWait() could otherwise
                // take the view still on screen for the new one.
                closeMessage();
            }

            // The image viewer over the window, from the photo's chip.
            QVERIFY(openTab(QStringLiteral("primary")));
            MessageView *message = openAndWait(*photos);
            QVERIFY(message);
            const Message full = test::awaitTask(m_mail->message(QStringLiteral("INBOX"), photos->uid));
            // Uses the same filter that chose the message, so an image is there to be found. Its
            // index makes the chip's name: index 2 looks for "attachment-2".
            const auto image = std::find_if(full.attachments.begin(), full.attachments.end(), isImage);
            auto *chip = message->findChild<QWidget *>(QStringLiteral("attachment-") + QString::number(image->index));
            QVERIFY(chip && chip->isVisible());
            QTest::mouseClick(chip, Qt::LeftButton);
            AttachmentViewerPage *viewer = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((viewer = m_window->findChild<AttachmentViewerPage *>()) && viewer->isVisible(), 10000);
            // The viewer opens before its image is there. The longer wait covers fetching and
            // decoding it, so the picture does not show an empty viewer.
            QTRY_VERIFY_WITH_TIMEOUT(viewer->findChild<QGraphicsView *>(QStringLiteral("viewer-image"))->isVisible(), 20000);
            shoot(name + QStringLiteral("viewer") + suffix);
            // Becomes null by itself if Escape deletes the viewer, so the check below can tell
            // deleted from hidden without touching a dead object.
            QPointer<AttachmentViewerPage> watch(viewer);
            QTest::keyClick(viewer, Qt::Key_Escape);
            QTRY_VERIFY(!watch || !watch->isVisible());
            closeMessage();
        }
    }
    theme.setTheme(ostrelTheme(Appearance::light));
    // The pane setting outlives this test, so it is switched off again along with the theme and
    // size. The later tests find the window as this one did.
    if (pane.state())
        pane.toggle();
    m_window->resize(1300, 860);
    QVERIFY(openTab(QStringLiteral("primary")));
}

void TestMailWindowEndToEnd::showsTheEmptySpacePage()
{
    AccountsCubit &accounts = shell()->accountsCubit();
    // Starts with a text and not empty, since empty means success. A call that never gave its
    // result could otherwise pass for a good one.
    std::optional<QString> failure = QStringLiteral("not run");
    bool done = false;
    // The coroutine reaches these locals through the lambda's captures, so the lambda has a name
    // and stays alive until the work is done. Called as a temporary, it would be gone at the first
    // suspension.
    auto create = [&]() -> QCoro::Task<void> {
        failure = co_await accounts.createSpace(QStringLiteral("Viagens"), QStringLiteral("#F4511E"), QStringLiteral("star"));
        done = true;
    };
    auto task = create();
    // Polls a flag set on the last line, which keeps the event loop running so the request can
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));

    auto *chip = view()->sideMenu()->findChild<QAbstractButton *>(QStringLiteral("space-Viagens"));
    QVERIFY(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    // Choosing a space without mailboxes swaps the shell's content. The cast gives null as long as
    // the mailbox page is still there.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EmptySpacePage *>(shell()->content()), 10000);
    auto *empty = qobject_cast<EmptySpacePage *>(shell()->content());
    QVERIFY(empty->isVisible());
    QStringList texts;
    for (QLabel *label : empty->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Nenhuma caixa em Viagens")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Adicione uma caixa a este espaço para ver os e-mails dela aqui, separados dos outros espaços.")));
    // The page offers a way to each of the other spaces of the demo account, and a failure prints
    // the name of the missing one.
    for (const QString &other : {QStringLiteral("Pessoal"), QStringLiteral("Trabalho"), QStringLiteral("Família")}) {
        bool found = false;
        for (QAbstractButton *button : empty->findChildren<QAbstractButton *>())
            found = found || button->text() == QStringLiteral("Ir para ") + other;
        QVERIFY2(found, qPrintable(other));
    }
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const_cast<ThemeHost *>(ThemeHost::attachedTo(m_app->buildRoot(m_window)))->setTheme(ostrelTheme(appearance));
        shoot(QStringLiteral("mail-1300-empty-space-") + (appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    const_cast<ThemeHost *>(ThemeHost::attachedTo(m_app->buildRoot(m_window)))->setTheme(ostrelTheme(Appearance::light));

    // Back to the demo inbox through its chip.
    QAbstractButton *back = nullptr;
    // Keeps the matching button and passes over the others. Without a match it stays null and the
    // check below stops before the click.
    for (QAbstractButton *button : empty->findChildren<QAbstractButton *>())
        back = button->text() == QStringLiteral("Ir para Pessoal") ? button : back;
    QVERIFY(back);
    QTest::mouseClick(back, Qt::LeftButton);
    // The mailbox page was absent while the empty space was shown, so it has to exist again before
    // waitForList() uses it.
    QTRY_VERIFY_WITH_TIMEOUT(page(), 10000);
    waitForList();
}

void TestMailWindowEndToEnd::showsThePasswordBanner()
{
    // Open the work mailbox, then its password changes at the provider: the banner lays over it.
    const QString work = QStringLiteral("trabalho.demo@ostrel.test");
    shell()->accountsCubit().selectMailbox(work);
    // The page of the mailbox shown before may still be there after the selection, so its address
    // is compared and not just its presence.
    QTRY_VERIFY_WITH_TIMEOUT(page() && page()->mailbox() == work, 10000);
    waitForList();
    // Changes the password from outside while the window has the mailbox open, so the saved one
    // stops working without any action in the window.
    QVERIFY(m_engine.command({QStringLiteral("set-mailbox-password"), QStringLiteral("--email"), work, QStringLiteral("--password"),
                              QStringLiteral("outra-senha-nova")}));
    // The engine tells open streams at their next keep-alive.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().passwordExpired, 30000);
    auto *banner = view()->findChild<QWidget *>(QStringLiteral("password-banner"));
    QVERIFY(banner && banner->isVisible());
    QVERIFY(view()->messageList()->isVisible()); // laid over the list, not in its place
    // One narrow and one wide picture, as the banner has to fit both. The width is waited for
    // before each, like in the other screenshot tests.
    for (const int width : {700, 1300}) {
        m_window->resize(width, 820);
        QTRY_COMPARE(view()->width(), width);
        shoot(QStringLiteral("mail-%1-password-banner-light").arg(width));
    }
    m_window->resize(1300, 860);
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots. The class is
// declared in a source file, so its generated meta-object code is included right below.
QTEST_MAIN(TestMailWindowEndToEnd)
#include "test_mail_window_end_to_end.moc"
