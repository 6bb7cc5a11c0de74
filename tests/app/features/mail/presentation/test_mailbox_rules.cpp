// The derived values of the mailbox state and the pure rules of the mail actions.
#include "features/mail/presentation/cubit/mailbox_state.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "fake_mail_repository.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Checks the values that the mailbox state works out from its own fields, and the free functions
// that turn actions and folders into messages, offered actions and move targets. States are filled
// by hand and no cubit or repository runs, so the results depend only on the fields set in each
// test. The row and folder builders come from the fake repository's header. Both enums are
// declared as metatypes because Qt Test stores column values in its data tables by type.
Q_DECLARE_METATYPE(ostrel::MailAction)
Q_DECLARE_METATYPE(ostrel::FolderRole)

class MailboxRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // A page holds 50 rows and starts at (viewPage - 1) * 50. With 120 rows, page 3 starts at 100
    // and has 20 left, while page 4 would start at 150 and is empty.
    void pageMessages_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("viewPage");
        QTest::addColumn<int>("first"); // position of the first row shown, -1 for none
        QTest::addColumn<int>("count");
        QTest::newRow("120 rows, page 1") << 120 << 1 << 0 << 50;
        QTest::newRow("120 rows, page 3") << 120 << 3 << 100 << 20;
        QTest::newRow("120 rows, page 4") << 120 << 4 << -1 << 0;
        QTest::newRow("100 rows, page 2") << 100 << 2 << 50 << 50;
        // The start, 100, equals the number of rows, so an exactly full last page is followed by
        // an empty one.
        QTest::newRow("100 rows, page 3") << 100 << 3 << -1 << 0;
        QTest::newRow("no rows") << 0 << 1 << -1 << 0;
    }
    void pageMessages()
    {
        QFETCH(int, loaded);
        QFETCH(int, viewPage);
        QFETCH(int, first);
        QFETCH(int, count);
        MailboxState state;
        // Counting down to 1 gives as many rows as `loaded` says, each with its own UID, so
        // comparing rows also compares positions.
        state.messages = rowsDown(loaded, 1);
        state.viewPage = viewPage;
        const QList<MessageSummary> shown = state.pageMessages();
        QCOMPARE(shown.size(), count);
        // An empty list has no front or back to compare. For page 3 of 120 rows the last position
        // is 100 + 20 - 1 = 119.
        if (count > 0) {
            QCOMPARE(shown.front(), state.messages.at(first));
            QCOMPARE(shown.back(), state.messages.at(first + count - 1));
        }
    }

    // The expected values match comparing the larger of total and loaded rows with viewPage * 50.
    void hasNextPage_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("viewPage");
        QTest::addColumn<bool>("expected");
        // The loaded rows count even when total is 0: 60 is more than the 50 that page 1 covers,
        // but less than the 100 of page 2.
        QTest::newRow("total 0, 60 loaded, page 1") << 0 << 60 << 1 << true;
        QTest::newRow("total 0, 60 loaded, page 2") << 0 << 60 << 2 << false;
        QTest::newRow("total 120, 50 loaded, page 1") << 120 << 50 << 1 << true;
        // Page 3 reaches up to 150, past the total of 120, so nothing follows although 20 rows are
        // not loaded yet.
        QTest::newRow("total 120, 100 loaded, page 3") << 120 << 100 << 3 << false;
        // Exactly 50 rows fit on one page. The next case has one row more and needs a second page.
        QTest::newRow("exactly 50") << 50 << 50 << 1 << false;
        QTest::newRow("51") << 51 << 50 << 1 << true;
        QTest::newRow("empty") << 0 << 0 << 1 << false;
    }
    void hasNextPage()
    {
        QFETCH(int, total);
        QFETCH(int, loaded);
        QFETCH(int, viewPage);
        QFETCH(bool, expected);
        MailboxState state;
        state.total = total;
        state.messages = rowsDown(loaded, 1);
        state.viewPage = viewPage;
        QCOMPARE(state.hasNextPage(), expected);
    }

    void checkedCountAndSelection()
    {
        MailboxState state;
        state.messages = rowsDown(30, 1);
        // The total is set below the 30 loaded rows on purpose, so that the count for "all" has to
        // take the larger number.
        state.total = 12;
        state.checked = {1, 2};
        QCOMPARE(state.checkedCount(), 2);
        QVERIFY(state.selecting());
        QVERIFY(!state.isChecked(3));
        state.allChecked = true;
        QCOMPARE(state.checkedCount(), 30); // max(total, loaded), whatever `checked` holds
        state.total = 400;
        QCOMPARE(state.checkedCount(), 400);
        // Row 3 is not in `checked`, but with allChecked every row counts as checked.
        QVERIFY(state.isChecked(3));
        // Choosing particular rows leaves the "all" mode, or the new set would have no effect.
        const MailboxState cleared = state.withChecked({7});
        QVERIFY(!cleared.allChecked);
        QCOMPARE(cleared.checked, QSet<qint64>{7});

        // The selected row's own folder wins over the open one (search results).
        state.current = folder(QStringLiteral("INBOX"), FolderRole::inbox);
        // UID 77 lies outside the 30 to 1 already loaded, so the selection can match only this
        // row.
        state.messages.append(row(77, false, QStringLiteral("Work")));
        state.selectedUid = 77;
        QCOMPARE(state.selectedFolder(), QStringLiteral("Work"));
        // This row names no folder of its own, so the answer falls back to the open one.
        state.selectedUid = 5;
        QCOMPARE(state.selectedFolder(), QStringLiteral("INBOX"));
        state.selectedUid = 9999; // no longer loaded
        QVERIFY(!state.selected());
        QCOMPARE(state.selectedFolder(), QStringLiteral("INBOX"));
        // With no loaded row behind the selection and no open folder, there is no folder to name.
        state.current.reset();
        QVERIFY(!state.selectedFolder());
    }

    // A count of exactly 1 uses a sentence without a number. Other counts, 0 included, use the
    // plural with the number in front, and 1200 is written without a thousands separator.
    void done_data()
    {
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("read 1") << MailAction::read << 1 << "Mensagem marcada como lida";
        QTest::newRow("read 3") << MailAction::read << 3 << "3 mensagens marcadas como lidas";
        QTest::newRow("unread 2") << MailAction::unread << 2 << "2 mensagens marcadas como não lidas";
        QTest::newRow("flag 1") << MailAction::flag << 1 << "Mensagem com estrela";
        QTest::newRow("unflag 4") << MailAction::unflag << 4 << "4 mensagens sem estrela";
        QTest::newRow("archive 1") << MailAction::archive << 1 << "Mensagem arquivada";
        QTest::newRow("archive 1200") << MailAction::archive << 1200 << "1200 mensagens arquivadas";
        QTest::newRow("trash 2") << MailAction::trash << 2 << "2 mensagens excluídas";
        QTest::newRow("spam 1") << MailAction::spam << 1 << "Mensagem movida para o Spam";
        QTest::newRow("spam 5") << MailAction::spam << 5 << "5 mensagens movidas para o Spam";
        QTest::newRow("move 1") << MailAction::move << 1 << "Mensagem movida";
        QTest::newRow("move 0") << MailAction::move << 0 << "0 mensagens movidas";
    }
    void done()
    {
        QFETCH(MailAction, action);
        QFETCH(int, count);
        QFETCH(QString, text);
        // Inside the class, `done` means this test slot, so the function under test needs its
        // namespace. The same goes for the other two rules.
        QCOMPARE(ostrel::done(action, count), text);
    }

    // A folder does not offer the action that would bring messages to where they are: junk drops
    // spam and archive drops archive. All mail drops archive as well, while trash keeps all three.
    // The lists are compared in order.
    void removeActionsFor_data()
    {
        QTest::addColumn<bool>("hasFolder");
        QTest::addColumn<FolderRole>("role");
        QTest::addColumn<QList<MailAction>>("expected");
        const QList<MailAction> all{MailAction::archive, MailAction::trash, MailAction::spam};
        // The role in this row is never used, because hasFolder is false and the test passes an
        // empty optional.
        QTest::newRow("no folder") << false << FolderRole::other << all;
        QTest::newRow("inbox") << true << FolderRole::inbox << all;
        QTest::newRow("trash") << true << FolderRole::trash << all;
        QTest::newRow("junk") << true << FolderRole::junk << QList<MailAction>{MailAction::archive, MailAction::trash};
        QTest::newRow("archive") << true << FolderRole::archive << QList<MailAction>{MailAction::trash, MailAction::spam};
        QTest::newRow("all mail") << true << FolderRole::all << QList<MailAction>{MailAction::trash, MailAction::spam};
    }
    void removeActionsFor()
    {
        QFETCH(bool, hasFolder);
        QFETCH(FolderRole, role);
        QFETCH(QList<MailAction>, expected);
        // The folder is wrapped explicitly because a plain Folder and nullopt have no common type
        // for the conditional.
        const std::optional<Folder> open = hasFolder ? std::optional<Folder>(folder(QStringLiteral("F"), role))
                                                     : std::nullopt;
        QCOMPARE(ostrel::removeActionsFor(open), expected);
    }

    // Folders for all mail, important, flagged, drafts and sent are never offered, and the open
    // folder is left out too. The rest keep the order of the state's list.
    void moveTargetsLeaveOutTheOpenFolderAndTheVirtualOnes()
    {
        MailboxState state;
        state.folders = {folder(QStringLiteral("INBOX"), FolderRole::inbox),
                         folder(QStringLiteral("[Gmail]/Todos"), FolderRole::all),
                         folder(QStringLiteral("Importante"), FolderRole::important),
                         folder(QStringLiteral("Estrela"), FolderRole::flagged),
                         folder(QStringLiteral("Drafts"), FolderRole::drafts),
                         folder(QStringLiteral("Sent"), FolderRole::sent),
                         folder(QStringLiteral("Trash"), FolderRole::trash),
                         folder(QStringLiteral("Spam"), FolderRole::junk),
                         folder(QStringLiteral("Archive"), FolderRole::archive),
                         folder(QStringLiteral("Projetos"))};
        QStringList names;
        for (const Folder &target : ostrel::moveTargets(state))
            names.append(target.name);
        // No folder is open yet, so only the roles decide: 10 folders leave 5.
        QCOMPARE(names, (QStringList{"INBOX", "Trash", "Spam", "Archive", "Projetos"}));

        // The open folder is compared by name, whatever its counts.
        Folder open = state.folders.at(8);
        // The changed count makes this copy of Archive differ from the entry in the list.
        // Comparing whole folders would fail to recognise it and would offer Archive.
        open.unseen = 40;
        state.current = open;
        names.clear();
        for (const Folder &target : ostrel::moveTargets(state))
            names.append(target.name);
        QCOMPARE(names, (QStringList{"INBOX", "Trash", "Spam", "Projetos"}));
    }
};

// This macro defines a main of its own, so the file builds as a separate test program.
QTEST_GUILESS_MAIN(MailboxRulesTest)
#include "test_mailbox_rules.moc"
