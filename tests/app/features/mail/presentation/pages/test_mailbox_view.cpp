// The mailbox screen's layout for the window's width, its title bar and its window shortcuts,
// over an in-memory mailbox.
#include "app/features/accounts/presentation/fakes_accounts.h"
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "support/await_task.h"

#include "core/service_registry.h"
#include "core/views/chip.h"
#include "core/views/drawer.h"
#include "core/views/icon_button.h"
#include "core/views/navigator.h"
#include "core/views/text_field.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/domain/entities/recipient_kind.h"
#include "features/compose/presentation/views/recipient_field.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/empty_pane.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/mail_search_field.h"
#include "features/mail/presentation/views/mailbox_title_bar.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"

#include <QAccessible>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace ostrel;
using ostrel::test::awaitTask;

namespace {

// Sender and date are the same in each row, so rows differ only in UID, subject and seen flag.
MessageSummary row(qint64 uid, const QString &subject, bool seen = false)
{
    MessageSummary m;
    m.uid = uid;
    m.subject = subject;
    m.from = {Address{QStringLiteral("Ana Lima"), QStringLiteral("ana@example.com")}};
    m.date = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    m.seen = seen;
    return m;
}

} // namespace

// Each test slot runs between init() and cleanup(), which make and drop the fakes, cubits and
// services. The window is not made in init(): each test calls build() first, since the width and
// the reading pane preference are what the tests vary.
class TestMailboxView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutFollowsTheWidth_data();
    void layoutFollowsTheWidth();
    void narrowingClosesTheOpenMessage();
    void tabsBarOnlyInTheInboxWithTabsOnAndNoSearch();
    void plainAddressWithoutAccounts();
    void shortcutsStepAsideWhileTyping();
    void deleteActsOnTheOpenMessageBesideTheList();
    void shortcutsLeaveTheKeysToChipsAndOverlays();
    void everyControlInTheTabOrderHasANameAndSearchIsOnIt_data();
    void everyControlInTheTabOrderHasANameAndSearchIsOnIt();
    void escapeClosesTheMessageThenEndsCheckMode();

private:
    void build(int width, bool readingPane);
    // Can be null until the page has made its view, which is why build() waits for it; both
    // accessors need m_page, set by build().
    [[nodiscard]] MailboxView *view() const { return m_page->view(); }
    [[nodiscard]] MailboxCubit &cubit() const { return m_page->cubit(); }

    std::unique_ptr<test::FakePreferences> m_preferences;
    std::unique_ptr<test::FakeMailRepository> m_repository;
    std::unique_ptr<MenuCubit> m_menu;
    std::unique_ptr<InboxTabsCubit> m_tabs;
    std::unique_ptr<ReadingPaneCubit> m_readingPane;
    std::unique_ptr<ServiceRegistry> m_services;
    std::unique_ptr<QWidget> m_window;
    // These two belong to the widget tree under m_window and dangle once cleanup() resets it.
    Navigator *m_navigator = nullptr;
    MailboxPage *m_page = nullptr;
};

void TestMailboxView::init()
{
    m_preferences = std::make_unique<test::FakePreferences>();
    m_repository = std::make_unique<test::FakeMailRepository>();
    // The numbers are total, then unseen. INBOX has 3 and 2, which matches its rows below: three
    // of them, with only UID 1 seen.
    m_repository->folderList = {Folder{QStringLiteral("INBOX"), FolderRole::inbox, 3, 2},
                                Folder{QStringLiteral("Sent"), FolderRole::sent, 1, 0},
                                Folder{QStringLiteral("Trash"), FolderRole::trash, 0, 0}};
    // Newest first, so index 0 is UID 3, index 1 is UID 2 and index 2 is UID 1; the tests rely on
    // these positions.
    m_repository->lists[QStringLiteral("INBOX")] = {row(3, QStringLiteral("Três")), row(2, QStringLiteral("Dois")),
                                                    row(1, QStringLiteral("Um"), true)};
    m_repository->lists[QStringLiteral("Sent")] = {row(7, QStringLiteral("Enviada"), true)};
    // What a compose window asks for when a shortcut opens one.
    m_services = std::make_unique<ServiceRegistry>();
    m_services->registerFactory<ComposeRepository>([] { return std::make_unique<test::FakeComposeRepository>(); });
    m_services->registerFactory<ContactsRepository>([] { return std::make_unique<test::FakeContactsRepository>(); });
    m_services->registerFactory<AttachmentPicker>([] { return std::make_unique<test::FakeAttachmentPicker>(); });
    m_menu = std::make_unique<MenuCubit>(*m_preferences);
    m_tabs = std::make_unique<InboxTabsCubit>(*m_preferences);
    m_readingPane = std::make_unique<ReadingPaneCubit>(*m_preferences);
    // Load the preferences before build(), which compares the reading pane's state with the one
    // the test wants.
    awaitTask(m_menu->load());
    awaitTask(m_tabs->load());
    awaitTask(m_readingPane->load());
}

void TestMailboxView::cleanup()
{
    // The window goes first, because its page was given pointers to everything below. The cubits
    // go before the preferences they were built on.
    m_window.reset();
    m_services.reset();
    m_readingPane.reset();
    m_tabs.reset();
    m_menu.reset();
    m_repository.reset();
    m_preferences.reset();
}

void TestMailboxView::build(int width, bool readingPane)
{
    // The cubit is flipped, not set, so toggle only when the loaded state differs from the wanted
    // one.
    if (m_readingPane->state() != readingPane)
        m_readingPane->toggle();
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new QWidget;
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // `root` is the navigator's first page, depth 1; a message opened in the narrow layout makes
    // it 2.
    m_navigator = new Navigator(root, m_window.get());
    layout->addWidget(m_navigator);

    MailboxScope scope;
    // The scope carries plain pointers. The fixture keeps ownership, so these objects have to
    // outlive the window.
    scope.app.services = m_services.get();
    scope.app.menu = m_menu.get();
    scope.app.inboxTabs = m_tabs.get();
    scope.app.readingPane = m_readingPane.get();
    scope.repository = m_repository.get();
    scope.navigator = m_navigator;
    m_page = new MailboxPage(scope, QStringLiteral("eu@example.com"), root);
    rootLayout->addWidget(m_page);
    // Size the window before showing it, so that it first appears at the width under test.
    m_window->resize(width, 700);
    m_window->show();
    // The view and its rows arrive through the event loop. Waiting for both lets a test read
    // pageMessages() right after build().
    QTRY_VERIFY(view() && view()->isVisible());
    QTRY_VERIFY(cubit().state().ready && !cubit().state().loading);
    QTRY_COMPARE(view()->width(), width);
}

void TestMailboxView::layoutFollowsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("readingPane");
    // The layout travels as an int, so the test casts both sides before comparing.
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("paged");
    QTest::addColumn<bool>("searchInTitle");
    QTest::addColumn<bool>("switchShown");

    // The preference is on here and still has no effect: below the narrow limit the width alone
    // decides.
    QTest::newRow("700: narrow") << 700 << true << int(MailboxView::Layout::narrow) << false << false << false;
    QTest::newRow("1000 with the preference: in place, no switch")
        << 1000 << true << int(MailboxView::Layout::inPlace) << true << true << false;
    // This row and the next differ only in the preference. The switch shows in both, so its
    // visibility follows the width and not the current choice.
    QTest::newRow("1300 with the preference: beside") << 1300 << true << int(MailboxView::Layout::beside) << true << true << true;
    QTest::newRow("1300 without it: in place") << 1300 << false << int(MailboxView::Layout::inPlace) << true << true << true;
}

void TestMailboxView::layoutFollowsTheWidth()
{
    QFETCH(int, width);
    QFETCH(bool, readingPane);
    QFETCH(int, layout);
    QFETCH(bool, paged);
    QFETCH(bool, searchInTitle);
    QFETCH(bool, switchShown);
    build(width, readingPane);

    QCOMPARE(int(view()->layoutMode()), layout);
    const bool narrow = layout == int(MailboxView::Layout::narrow);
    QCOMPARE(view()->sideMenu()->isVisible(), !narrow);
    QCOMPARE(view()->messageList()->isPaged(), paged);
    QVERIFY(view()->searchField() && view()->searchField()->isVisible());
    // The search field is visible in every layout; what changes is whether it sits inside the
    // title bar or elsewhere in the view.
    QCOMPARE(view()->titleBar()->isAncestorOf(view()->searchField()), searchInTitle);
    auto *readingSwitch = view()->findChild<IconButton *>(QStringLiteral("reading-pane"));
    QVERIFY(readingSwitch);
    // The switch exists in every layout and is only hidden, so finding it proves nothing about its
    // visibility.
    QCOMPARE(readingSwitch->isVisible(), switchShown);
    auto *fab = view()->findChild<QWidget *>(QStringLiteral("compose-fab"));
    QCOMPARE(fab->isVisible(), narrow);
    if (layout == int(MailboxView::Layout::beside)) {
        QCOMPARE(view()->findChild<QWidget *>(QStringLiteral("list-pane"))->width(), MailboxView::besideListWidth);
        // No message has been opened yet, so the pane beside the list shows its empty state.
        QVERIFY(qobject_cast<EmptyPane *>(view()->readingWidget()));
        // The tooltip names what a click would do, not the current state: beside the list, it
        // offers to open messages in place of it.
        QCOMPARE(readingSwitch->toolTip(), QStringLiteral("Abrir mensagens no lugar da lista"));
    }
    // The menu button opens the drawer only when narrow; else it pins or unpins the menu.
    IconButton *menu = view()->titleBar()->menuButton();
    QCOMPARE(menu->toolTip(), narrow ? QStringLiteral("Menu") : QStringLiteral("Recolher menu"));
    QTest::mouseClick(menu, Qt::LeftButton);
    if (narrow) {
        QTRY_VERIFY(view()->drawer() && view()->drawer()->isOpen());
        QVERIFY(view()->drawer()->findChild<FolderMenu *>());
        // Opening the drawer must leave the pinned-menu preference as it was.
        QCOMPARE(m_menu->state(), true);
    } else {
        // The menu started pinned, so one click unpins it and the tooltip turns to the opposite
        // action.
        QTRY_COMPARE(m_menu->state(), false);
        QCOMPARE(menu->toolTip(), QStringLiteral("Fixar menu"));
    }
}

void TestMailboxView::narrowingClosesTheOpenMessage()
{
    build(1000, false);
    // Index 1 is UID 2, hence the "read:2" checked below.
    view()->openMessage(cubit().state().pageMessages().at(1));
    QTRY_VERIFY(view()->readingWidget());
    QCOMPARE(view()->readingWidget()->objectName(), QStringLiteral("read:2"));
    QVERIFY(!view()->messageList()->isVisible()); // in place of the list

    // Going from 1000 to 700 crosses into the narrow layout, which has to drop the selection and
    // bring the list back.
    m_window->resize(700, 700);
    QTRY_COMPARE(view()->layoutMode(), MailboxView::Layout::narrow);
    QTRY_VERIFY(!cubit().state().selectedUid);
    QVERIFY(view()->messageList()->isVisible());
    QVERIFY(!view()->titleBar()->isAncestorOf(view()->searchField()));

    // Narrow: the message opens on a page of its own, and stays selected while it is on top.
    view()->openMessage(cubit().state().messages.at(0));
    QTRY_COMPARE(m_navigator->depth(), 2);
    // Let the event loop run before checking: a late deselection would otherwise go unseen, as the
    // selection is already right at this moment.
    QTest::qWait(20);
    QCOMPARE(cubit().state().selectedUid, std::optional<qint64>(3));
    // Leaving the message page is what clears the selection, with no other call to the cubit.
    QVERIFY(m_navigator->pop());
    QTRY_VERIFY(!cubit().state().selectedUid);
}

void TestMailboxView::tabsBarOnlyInTheInboxWithTabsOnAndNoSearch()
{
    build(1300, false);
    QTRY_VERIFY(view()->findChild<CategoryTabs *>());
    // The fake ignores the query and returns the same rows, so the bar can only disappear because
    // a search is active.
    awaitTask(cubit().search(QStringLiteral("Dois")));
    QTRY_VERIFY(!view()->findChild<CategoryTabs *>());
    awaitTask(cubit().clearSearch());
    QTRY_VERIFY(view()->findChild<CategoryTabs *>());
    // Index 1 is Sent, where the bar must go although the tabs preference is still on; index 0
    // below is the inbox again.
    awaitTask(cubit().openFolder(m_repository->folderList.at(1)));
    QTRY_VERIFY(!view()->findChild<CategoryTabs *>());
    awaitTask(cubit().openFolder(m_repository->folderList.at(0)));
    QTRY_VERIFY(view()->findChild<CategoryTabs *>());
    // Still in the inbox and without a search, so only the preference can remove the bar this
    // time.
    m_tabs->set(false);
    QTRY_VERIFY(!view()->findChild<CategoryTabs *>());
}

void TestMailboxView::plainAddressWithoutAccounts()
{
    build(1000, false);
    auto *address = view()->titleBar()->findChild<QLabel *>(QStringLiteral("mailbox-address"));
    QVERIFY(address && address->isVisible());
    QCOMPARE(address->text(), QStringLiteral("eu@example.com"));
    // The scope was given no accounts, so the address is plain text and there is no space widget.
    QVERIFY(!view()->findChild<QWidget *>(QStringLiteral("current-space")));
    m_window->resize(700, 700);
    QTRY_COMPARE(view()->layoutMode(), MailboxView::Layout::narrow);
    QVERIFY(!address->isVisible());
}

void TestMailboxView::shortcutsStepAsideWhileTyping()
{
    build(1300, false);
    // The shortcuts depend on where the focus is, so wait until the list really has it before
    // sending keys.
    view()->messageList()->view()->setFocus();
    QTRY_VERIFY(view()->messageList()->view()->hasFocus());
    QLineEdit *search = view()->searchField()->field()->lineEdit();
    QTest::keyClick(view()->messageList()->view(), Qt::Key_Slash);
    QTRY_VERIFY(search->hasFocus());
    // In the field, "/" is text and Ctrl+N does not open a message.
    QTest::keyClick(search, Qt::Key_Slash);
    QCOMPARE(search->text(), QStringLiteral("/"));
    bool composed = false;
    connect(view(), &MailboxView::composeRequested, this, [&composed] { composed = true; });
    QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(!composed);
    // The same keys from the list do compose, which shows that the silence above came from the
    // focus and not from a dead shortcut.
    view()->messageList()->view()->setFocus();
    QTest::keyClick(view()->messageList()->view(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(composed);

    // Delete trashes the keyboard-current row through the action runner.
    QTest::keyClick(view()->messageList()->view(), Qt::Key_Down);
    // Read the current row before pressing Delete, since trashing it can move the current row on.
    const std::optional<MessageSummary> current = view()->messageList()->currentRow();
    QVERIFY(current);
    QTest::keyClick(view()->messageList()->view(), Qt::Key_Delete);
    // The action reaches the repository through the event loop, so wait for the call to be
    // recorded.
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("applyAction")).size(), 1);
    const test::FakeCall call = m_repository->callsTo(QStringLiteral("applyAction")).at(0);
    QCOMPARE(call.action, std::optional<MailAction>(MailAction::trash));
    QCOMPARE(call.uids, QList<qint64>{current->uid});
}

void TestMailboxView::deleteActsOnTheOpenMessageBesideTheList()
{
    build(1300, true);
    const QList<MessageSummary> rows = cubit().state().pageMessages();
    // Row index 2 is used below, so stop here if the list is shorter.
    QVERIFY(rows.size() >= 3);
    view()->openMessage(rows.at(0));
    QTRY_COMPARE(cubit().state().selectedUid, std::optional<qint64>(rows.at(0).uid));
    // The list's current row moved on by itself; the pane still shows the first message.
    QListView *list = view()->messageList()->view();
    // Now the current row is the third one while the open message is the first, so the UID sent
    // tells which of the two Delete acted on.
    list->setCurrentIndex(list->model()->index(2, 0));
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Delete);
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("applyAction")).size(), 1);
    QCOMPARE(m_repository->callsTo(QStringLiteral("applyAction")).at(0).uids, QList<qint64>{rows.at(0).uid});
}

void TestMailboxView::shortcutsLeaveTheKeysToChipsAndOverlays()
{
    build(1300, false);
    // A recipient chip in the compose window: Delete removes the chip, not a message.
    emit view()->composeRequested();
    ComposeWindow *compose = nullptr;
    // The lookup sits inside the condition so that each retry searches again; the window and its
    // form may not exist at the first try.
    QTRY_VERIFY((compose = m_window->findChild<ComposeWindow *>()) && compose->isVisible() && compose->form());
    RecipientField *to = compose->form()->recipients(int(RecipientKind::to));
    to->input()->setFocus();
    // The trailing comma ends the address and turns it into a chip.
    QTest::keyClicks(to->input(), QStringLiteral("ana@example.com,"));
    QTRY_COMPARE(to->chips().size(), 1);
    Chip *chip = nullptr;
    // The comma operator asks for the focus on each retry and then tests it, with the chip looked
    // up again each time.
    QTRY_VERIFY((chip = to->chips().value(0)) && (chip->setFocus(), chip->hasFocus()));
    QTest::keyClick(chip, Qt::Key_Delete);
    QTRY_VERIFY(to->chips().isEmpty());

    // Something over the mailbox (as the image viewer is) keeps "/" and Delete to itself.
    auto *overlay = new QPushButton(QStringLiteral("sobre"), m_window.get());
    // A child added to a window already on screen stays hidden until shown, and a hidden widget
    // cannot take the focus.
    overlay->show();
    overlay->setFocus();
    QTRY_VERIFY(overlay->hasFocus());
    QTest::keyClick(overlay, Qt::Key_Slash);
    QTest::keyClick(overlay, Qt::Key_Delete);
    // Had the "/" shortcut fired, the search field would have the focus now.
    QVERIFY(!view()->searchField()->field()->lineEdit()->hasFocus());
    // An action sent by mistake would arrive late, so give it time before checking that none came.
    // The check also covers the Delete pressed on the chip.
    QTest::qWait(50);
    QVERIFY(m_repository->callsTo(QStringLiteral("applyAction")).isEmpty());
}

void TestMailboxView::everyControlInTheTabOrderHasANameAndSearchIsOnIt_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << 1300;
    QTest::newRow("narrow") << 600;
}

// Walks the focus chain with real Tab presses from the list until it comes back there, at a wide
// and a narrow width. The 200 steps are only a limit for a chain that never closes.
void TestMailboxView::everyControlInTheTabOrderHasANameAndSearchIsOnIt()
{
    QFETCH(int, width);
    build(width, true);
    QWidget *start = view()->messageList()->view();
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());
    QStringList unnamed;
    bool search = false;
    QWidget *focus = start;
    // Round the whole chain once, as a keyboard user does.
    for (int step = 0; step < 200; ++step) {
        // Send the key to the widget that has the focus now, as each Tab moves it on.
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (focus == start)
            break;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(focus);
        // Collect the class and object name of each control without a name, so that one failure
        // lists them all.
        if (!node || node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 '%2'").arg(QLatin1String(focus->metaObject()->className()), focus->objectName());
        search = search || focus == view()->searchField()->field()->lineEdit();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    QVERIFY(search);
}

void TestMailboxView::escapeClosesTheMessageThenEndsCheckMode()
{
    build(1300, true);
    // Check mode is on and a message is open at the same time, so the order in which Escape ends
    // them can be seen.
    cubit().toggleChecked(1);
    view()->openMessage(cubit().state().pageMessages().at(0));
    QTRY_VERIFY(cubit().state().selectedUid);
    view()->messageList()->view()->setFocus();
    QTest::keyClick(view()->messageList()->view(), Qt::Key_Escape);
    QTRY_VERIFY(!cubit().state().selectedUid);
    // One Escape must do one thing: the message is closed, but the checked rows remain until the
    // second press.
    QVERIFY(cubit().state().selecting());
    QTest::keyClick(view()->messageList()->view(), Qt::Key_Escape);
    QTRY_VERIFY(!cubit().state().selecting());
}

// The test class is declared in this source file, so its moc output has to be included after it
// for the slots to be found.
QTEST_MAIN(TestMailboxView)
#include "test_mailbox_view.moc"
