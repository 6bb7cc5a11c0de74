/*
 * Checks the folder menu both as a side pane and as a drawer, the second constructor argument
 * being true for the drawer. Tests find rows by object name, such as "folder-INBOX", click them,
 * and compare the result with the cubits of a NavFixture; they also change those cubits directly
 * to see the menu follow. A change may replace the rows through deleteLater, so the lookup helpers
 * first delete the retired ones. Fetch a row again after each change instead of keeping its
 * pointer.
 */
#include "app/features/mail/presentation/views/nav_fixture.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/folder_menu_item.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Main folders and others are interleaved on purpose, so a menu that merely kept the server's
// order would fail the order checks.
QList<Folder> mixedFolders()
{
    return {makeFolder(QStringLiteral("INBOX"), FolderRole::inbox, 3),
            makeFolder(QStringLiteral("Work"), FolderRole::other, 2),
            makeFolder(QStringLiteral("Sent"), FolderRole::sent),
            makeFolder(QStringLiteral("[Gmail]/All Mail"), FolderRole::all),
            makeFolder(QStringLiteral("Trash"), FolderRole::trash)};
}

// The rows the menu shows now, by identifier, top to bottom.
QStringList rows(FolderMenu &menu)
{
    // Replaced rows stay children of the menu until their deferred deletion runs, and would
    // otherwise be listed next to the new ones.
    drainDeletes();
    QStringList names;
    // findChildren follows the order in which children were added, not their place on screen, so
    // the comparison relies on the menu adding its rows from top to bottom.
    for (FolderMenuItem *item : menu.findChildren<FolderMenuItem *>())
        names << item->objectName();
    return names;
}

// Returns null when the menu has no such row. The pointer holds only until the rows are next
// replaced.
FolderMenuItem *item(FolderMenu &menu, const QString &name)
{
    drainDeletes();
    return menu.findChild<FolderMenuItem *>(name);
}

// Goes through the cubit instead of a row, so the menu learns of the change from the mailbox state
// alone. A name that matches no folder opens nothing.
void openFolder(NavFixture &f, const QString &name)
{
    for (const Folder &folder : f.mailbox->state().folders) {
        if (folder.name == name)
            awaitTask(f.mailbox->openFolder(folder));
    }
}

} // namespace

class FolderMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void mainFoldersFirstAndTheRestBehindMais()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        FolderMenu menu(f.scope(), false);
        menu.show();
        QCOMPARE(menu.width(), FolderMenu::expandedWidth);
        QVERIFY(menu.isLabelled());
        // Work and All Mail are the two left out; the "folders-more" row stands in their place.
        const QStringList closed{"folder-INBOX", "folder-Sent", "folder-Trash", "folders-more", "menu-contacts",
                                 "menu-logout"};
        QCOMPARE(rows(menu), closed);
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Mais"));
        QCOMPARE(item(menu, "folders-more")->icon(), IconKind::expandMore);

        item(menu, "folders-more")->click();
        // The extra folders appear below the toggle, not among the main ones, and keep their order
        // from the list.
        QCOMPARE(rows(menu), QStringList({"folder-INBOX", "folder-Sent", "folder-Trash", "folders-more",
                                          "folder-Work", "folder-[Gmail]/All Mail", "menu-contacts", "menu-logout"}));
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Menos"));
        QCOMPARE(item(menu, "folder-Work")->label(), QStringLiteral("Work"));
        // The all-mail folder is labelled by its role, whereas Work, with no special role, shows
        // its own name.
        QCOMPARE(item(menu, "folder-[Gmail]/All Mail")->label(), QStringLiteral("Todos os e-mails"));
        QCOMPARE(item(menu, "folder-[Gmail]/All Mail")->icon(), IconKind::allInbox);

        // Keyboard: Enter on the focused toggle folds them again.
        item(menu, "folders-more")->setFocus();
        QTest::keyClick(item(menu, "folders-more"), Qt::Key_Return);
        // Each round of the polling calls rows() again, which also clears the rows retired in the
        // meantime.
        QTRY_COMPARE(rows(menu), closed);
    }

    void theOpenFolderKeepsTheMoreFoldersShown()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        FolderMenu menu(f.scope(), false);
        menu.show();

        item(menu, "folders-more")->click();
        item(menu, "folder-Work")->click();
        drainDeletes();
        QCOMPARE(f.mailbox->state().current->name, QStringLiteral("Work"));
        QVERIFY(item(menu, "folder-Work")->isSelected());
        QVERIFY(!item(menu, "folder-INBOX")->isSelected());

        // "Menos" cannot hide the open folder.
        item(menu, "folders-more")->click();
        // showMore() holds only the user's choice. The extra folders show when that choice is on
        // or when the open folder is one of them, and the toggle's label follows what is shown,
        // not the choice.
        QVERIFY(!menu.showMore());
        QVERIFY(rows(menu).contains("folder-Work"));
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Menos"));

        // Back in a main folder, they fold since nobody asked for them.
        item(menu, "folder-Sent")->click();
        QVERIFY(!rows(menu).contains("folder-Work"));
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Mais"));

        // Unless "Mais" had been chosen.
        item(menu, "folders-more")->click();
        // Opening Work and then INBOX leaves the choice made with "Mais" untouched, so this time
        // the extra folders stay.
        openFolder(f, QStringLiteral("Work"));
        openFolder(f, QStringLiteral("INBOX"));
        QVERIFY(rows(menu).contains("folder-Work"));
    }

    void onlyMainFoldersShowNoMoreRow()
    {
        NavFixture f;
        // Drafts and junk count as main folders too, so nothing is left for the toggle to hide and
        // the row is absent.
        f.startMailbox({makeFolder(QStringLiteral("INBOX"), FolderRole::inbox),
                        makeFolder(QStringLiteral("Drafts"), FolderRole::drafts),
                        makeFolder(QStringLiteral("Spam"), FolderRole::junk)});
        FolderMenu menu(f.scope(), false);
        menu.show();
        QCOMPARE(rows(menu), QStringList({"folder-INBOX", "folder-Drafts", "folder-Spam", "menu-contacts",
                                          "menu-logout"}));
    }

    void theCollapsedMenuPinsAndShowsMoreFromMais()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        FolderMenu menu(f.scope(), false);
        menu.show();
        f.menu.toggle(); // unpinned: the menu narrows over 180 ms and drops its labels at once
        QVERIFY(!menu.isLabelled());
        QTRY_COMPARE(menu.width(), FolderMenu::collapsedWidth);
        QVERIFY(!rows(menu).contains("folder-Work"));
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Mais"));

        // One click does two things here: it pins the menu and records the wish to see more
        // folders.
        item(menu, "folders-more")->click();
        QCOMPARE(f.menu.state(), true);
        QVERIFY(menu.showMore());
        // The more folders wait for the labels, which wait for the room.
        QVERIFY(!menu.isLabelled());
        QVERIFY(!rows(menu).contains("folder-Work"));
        // Polls until the widening ends; the labels and the extra folders must be there by the
        // time the full width is reached.
        QTRY_COMPARE(menu.width(), FolderMenu::expandedWidth);
        QVERIFY(menu.isLabelled());
        QVERIFY(rows(menu).contains("folder-Work"));
        QCOMPARE(item(menu, "folders-more")->label(), QStringLiteral("Menos"));
    }

    void countsWeightDotAndTooltip()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        FolderMenu menu(f.scope(), false);
        menu.show();
        FolderMenuItem *inbox = item(menu, "folder-INBOX");
        // With labels on, unseen mail shows as a number and bold text; the dot is kept for the
        // narrow menu.
        QVERIFY(inbox->showsCount() && inbox->isBold() && !inbox->showsDot());
        QCOMPARE(inbox->count(), 3);
        FolderMenuItem *sent = item(menu, "folder-Sent");
        QVERIFY(!sent->showsCount() && !sent->isBold() && !sent->showsDot());
        QVERIFY(inbox->toolTip().isEmpty()); // labels say it all

        f.menu.toggle();
        // Both rows are looked up again because the toggle may have replaced them.
        inbox = item(menu, "folder-INBOX");
        sent = item(menu, "folder-Sent");
        QVERIFY(inbox->showsDot() && !inbox->showsCount());
        QVERIFY(!sent->showsDot());
        // The dot cannot say how many, so the tooltip carries the number. Sent has none unseen and
        // gets its name without brackets.
        QCOMPARE(inbox->toolTip(), QStringLiteral("Entrada (3)"));
        QCOMPARE(sent->toolTip(), QStringLiteral("Enviados"));
        QCOMPARE(inbox->accessibleName(), QStringLiteral("Entrada (3)"));
    }

    void theDrawerClosesBeforeEveryActionButSair()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        // Switched off beforehand so that the drawer offers the "menu-enable-tabs" row clicked
        // below.
        f.inboxTabs.set(false);
        FolderMenu menu(f.scope(), true);
        menu.resize(256, 900);
        menu.show();
        QVERIFY(menu.isLabelled());

        QStringList log;
        // Each close entry records the folder open at that moment. "close:INBOX" followed by
        // "open:Sent" therefore proves that the drawer is asked to close before the folder
        // changes.
        connect(&menu, &FolderMenu::closeDrawerRequested, &menu, [&] {
            log << QStringLiteral("close:") + f.mailbox->state().current->name;
        });
        connect(&menu, &FolderMenu::composeRequested, &menu, [&] { log << QStringLiteral("compose"); });
        connect(&menu, &FolderMenu::contactsRequested, &menu, [&] { log << QStringLiteral("contacts"); });

        item(menu, "folder-Sent")->click();
        log << QStringLiteral("open:") + f.mailbox->state().current->name;
        drainDeletes();
        menu.findChild<QAbstractButton *>("compose")->click();
        item(menu, "menu-contacts")->click();
        item(menu, "menu-enable-tabs")->click();
        // Every action logs its close first. Switching the tabs on has no log entry of its own, so
        // the list ends with a bare close and the effect is read from the cubit instead.
        QCOMPARE(log, QStringList({"close:INBOX", "open:Sent", "close:Sent", "compose", "close:Sent", "contacts",
                                   "close:Sent"}));
        QCOMPARE(f.inboxTabs.state(), true);

        log.clear();
        item(menu, "menu-logout")->click();
        // Waits until the logout has reached the repository, so the empty log after it means no
        // close was asked for at any point up to then.
        QTRY_COMPARE(f.authRepository.logoutCalls, 1);
        QCOMPARE(log, QStringList());
    }

    void tabsEntryOnlyWhileTabsAreOff()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        FolderMenu menu(f.scope(), false);
        menu.show();
        QVERIFY(!rows(menu).contains("menu-enable-tabs"));
        // The change is made in the cubit while the menu is on show, so the row has to appear
        // without the menu being built again.
        f.inboxTabs.set(false);
        QVERIFY(rows(menu).contains("menu-enable-tabs"));
        QCOMPARE(item(menu, "menu-enable-tabs")->label(), QStringLiteral("Ligar abas da Entrada"));
        item(menu, "menu-enable-tabs")->click();
        QCOMPARE(f.inboxTabs.state(), true);
        QVERIFY(!rows(menu).contains("menu-enable-tabs"));
    }

    void accountsEntryAndSwitcherOnlyWithAnAccount()
    {
        NavFixture f;
        f.startMailbox(mixedFolders());
        {
            // Built before loadAccount, so its scope has a null accounts holder. The block ends
            // this menu before the second one is made.
            FolderMenu plain(f.scope(), false);
            QVERIFY(!rows(plain).contains("menu-accounts"));
            QVERIFY(!plain.findChild<QWidget *>("space-switcher"));
        }
        OstrelAccount account{QStringLiteral("ana@ostrel.com"),
                              {makeSpace("s1", "Pessoal", "#16A34A", "person", {mailboxOf("ana@ostrel.com", true)})}};
        f.loadAccount(account, QStringLiteral("ana@ostrel.com"));
        // scope() is called again because it copies the pointers as they stand; the earlier scope
        // would still lack the accounts.
        FolderMenu menu(f.scope(), false);
        menu.show();
        QVERIFY(menu.findChild<QWidget *>("space-switcher")->isVisible());
        QSignalSpy accounts(&menu, &FolderMenu::accountsRequested);
        // The accounts row must sit directly above the logout row.
        QCOMPARE(rows(menu).indexOf("menu-accounts"), rows(menu).indexOf("menu-logout") - 1);
        item(menu, "menu-accounts")->click();
        QCOMPARE(accounts.count(), 1);
    }
};

QTEST_MAIN(FolderMenuTest)
#include "test_folder_menu.moc"
