// Checks and message actions of the mailbox state holder: optimistic changes, rollback, the
// follow-up reloads and whole-list actions.
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The same string names the folder entry and is the key of its rows in `lists`. The two have to
// agree, since the fake looks rows up by the folder name of the call.
const QString kInbox = QStringLiteral("INBOX");

// The service side of actions: removing ones take the rows out of the folder's list.
void fill(FakeMailRepository &repo, qint64 inboxRows, qint64 unseen = 5)
{
    // The unseen count is set by hand and is not derived from the rows, so a test that changes a
    // row's seen flag has to work out the expected count itself.
    repo.folderList = {folder(kInbox, FolderRole::inbox, unseen, inboxRows),
                       folder(QStringLiteral("Archive"), FolderRole::archive),
                       folder(QStringLiteral("Trash"), FolderRole::trash)};
    // Uids run downwards from 1000 with both ends included: 5 rows give 1000 to 996, 105 rows give
    // 1000 to 896.
    repo.lists[kInbox] = rowsDown(1000, 1001 - inboxRows);
    // The hook refers to the repository that stores it, so it must not be copied into another one.
    // Tests that assign their own `onChange` replace it, and from then on rows stay in the list
    // whatever the action.
    repo.onChange = [&repo](const FakeCall &call) {
        // The action is optional on a call, so it is checked before being dereferenced below.
        if (call.op != QLatin1String("applyAction") || !call.action)
            return;
        const MailAction action = *call.action;
        // These four change flags and keep the rows where they are. Any other action counts as
        // removing.
        if (action == MailAction::read || action == MailAction::unread || action == MailAction::flag
            || action == MailAction::unflag)
            return;
        // Rows leave the source folder and are not added to a target. The later reload then sees
        // the shortened list, as the optimistic change predicted.
        repo.lists[call.folder].removeIf([&](const MessageSummary &r) { return call.uids.contains(r.uid); });
    };
}

// Counts down with both ends included, matching the order of the list: range(1000, 901) gives 100
// uids. It is empty when `from` is below `to`.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> uids;
    for (qint64 uid = from; uid >= to; --uid)
        uids.append(uid);
    return uids;
}

} // namespace

// Each test builds its own repository and then a cubit on it. The repository is declared first, so
// it is destroyed last. Setting `hold` parks the calls to the service, which lets a test look at
// the optimistic state before an answer arrives. After that it releases the calls, awaits the task
// and compares the state and the recorded calls. `apply` yields an empty optional on success and
// the text to show on failure.
class MailboxActionsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function. Objects given to deleteLater are otherwise
    // destroyed only when an event loop gets to them, so they are flushed here and do not reach
    // into the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void checks()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        cubit.toggleChecked(1000);
        cubit.toggleChecked(999);
        // The second toggle of 1000 takes it out again, which leaves 999 alone.
        cubit.toggleChecked(1000);
        QCOMPARE(cubit.state().checked, QSet<qint64>{999});
        QVERIFY(cubit.state().selecting());

        // Checking everything sets a flag and leaves the explicit set empty. `isChecked` and
        // `checkedCount` must therefore look at the flag too: 996 counts as checked and the count
        // is 5 although the set has no entries.
        cubit.checkAll();
        QVERIFY(cubit.state().allChecked);
        QVERIFY(cubit.state().checked.isEmpty());
        QVERIFY(cubit.state().isChecked(996));
        QCOMPARE(cubit.state().checkedCount(), 5);

        // Unchecking one row of the whole list leaves every other loaded row checked.
        cubit.toggleChecked(998);
        QVERIFY(!cubit.state().allChecked);
        QCOMPARE(cubit.state().checked, (QSet<qint64>{1000, 999, 997, 996}));

        // Setting an empty set is how the selection is dropped.
        cubit.setChecked({});
        QVERIFY(!cubit.state().selecting());
    }

    void readingThreeRowsOfWhichOneIsReadLowersUnseenByTwo()
    {
        FakeMailRepository repo;
        fill(repo, 5, 5);
        // Row 1 is uid 999, one of the three checked below. It must be marked before `start`,
        // which loads the rows into the state.
        repo.lists[kInbox][1].seen = true;
        repo.onMessages = [&](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice(repo.lists.value(call.folder), call.page, call.pageSize);
            // The tab starts at 4 unseen and the folder at 5, so each number has to fall by its
            // own delta: 5 - 2 = 3 for the folder and 4 - 2 = 2 for the tab.
            page.categories = {{QStringLiteral("primary"), CategoryCount{5, 4}}};
            return page;
        };
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        cubit.setChecked({1000, 999, 998});
        repo.hold = true;
        auto apply = cubit.apply(MailAction::read);
        // Shown before the service answers.
        QCOMPARE(cubit.state().folders.at(0).unseen, 3);
        QCOMPARE(cubit.state().categories.value(QStringLiteral("primary")).unseen, 2);
        QVERIFY(cubit.state().messages.at(0).seen && cubit.state().messages.at(2).seen);
        // Uid 997 was not checked and must stay unseen.
        QVERIFY(!cubit.state().messages.at(3).seen);
        QVERIFY(!cubit.state().selecting());
        const FakeCall request = *repo.nextHeld();
        QCOMPARE(request.op, QStringLiteral("applyAction"));
        QCOMPARE(request.folder, kInbox);
        // The checks are a QSet, which has no order, so the uids must be put into list order for
        // the request. 999 is sent although it was already read; it is left out of the count
        // change alone.
        QCOMPARE(request.uids, (QList<qint64>{1000, 999, 998}));
        QCOMPARE(request.action, MailAction::read);
        QVERIFY(!request.to);
        // Holding ends before the release. Otherwise the folder fetch that follows the action
        // would be parked too.
        repo.hold = false;
        repo.releaseAll();
        QCOMPARE(awaitTask(std::move(apply)), std::nullopt);
        // Non-removing actions only fetch the folder list afterwards.
        QCOMPARE(repo.calls.last().op, QStringLiteral("folders"));
    }

    void archivingTheLastRowsOfPageThreeMovesToPageTwo()
    {
        FakeMailRepository repo;
        // At 50 rows a page, 105 rows make two full pages and a third with 5 rows, uids 900 to
        // 896.
        fill(repo, 105, 0);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        awaitTask(cubit.nextPage());
        awaitTask(cubit.nextPage());
        QCOMPARE(cubit.state().viewPage, 3);
        QCOMPARE(cubit.state().pageMessages().size(), 5);
        // Index 102 is uid 898, on page three, so the open message is among the rows about to be
        // archived.
        cubit.select(cubit.state().messages.at(102));
        cubit.setChecked(uidsOf(cubit.state().pageMessages()));

        repo.hold = true;
        auto apply = cubit.apply(MailAction::archive);
        // The change is visible while the request is still held: 105 - 5 = 100 rows fill exactly
        // two pages, so page three no longer exists and the view steps back to page two.
        QCOMPARE(cubit.state().messages.size(), 100);
        QCOMPARE(cubit.state().total, 100);
        QCOMPARE(cubit.state().viewPage, 2);
        QVERIFY(!cubit.state().selectedUid);
        repo.hold = false;
        repo.releaseAll();
        QCOMPARE(awaitTask(std::move(apply)), std::nullopt);
        // The list reload goes on after the action's task has finished, so its calls have to be
        // waited for.
        QTRY_COMPARE(repo.callsTo(QStringLiteral("messages")).size(), 5); // 3 pages, then pages 1-2 again
        const QList<FakeCall> pages = repo.callsTo(QStringLiteral("messages"));
        QCOMPARE(pages.at(3).page, 1);
        QCOMPARE(pages.at(4).page, 2);
        QCOMPARE(uidsOf(cubit.state().messages), range(1000, 901));
        QCOMPARE(cubit.state().page, 2);
        // Page two comes back full, yet nothing follows it. A full page must not be taken as a
        // sign that there is more.
        QVERIFY(!cubit.state().hasMore);
        QCOMPARE(cubit.state().viewPage, 2);
    }

    void removingTheOpenMessageClearsTheSelectionMarkingItUnreadDoesNot()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        cubit.select(cubit.state().messages.at(1));
        // Nothing is checked here; the uids passed as the third argument choose the rows.
        QCOMPARE(awaitTask(cubit.apply(MailAction::unread, std::nullopt, QList<qint64>{999})), std::nullopt);
        QCOMPARE(cubit.state().selectedUid, 999);
        QVERIFY(!cubit.state().messages.at(1).seen);
        // Trash removes the row, so the open message can't stay selected, whereas the flag change
        // above kept it.
        QCOMPARE(awaitTask(cubit.apply(MailAction::trash, std::nullopt, QList<qint64>{999})), std::nullopt);
        QVERIFY(!cubit.state().selectedUid);
        QCOMPARE(uidsOf(cubit.state().messages), (QList<qint64>{1000, 998, 997, 996}));
    }

    void aFailedActionRestoresTheStateWithoutChecks()
    {
        FakeMailRepository repo;
        fill(repo, 60, 7);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        awaitTask(cubit.nextPage());
        // Of the 60 rows, 1000 to 941, index 55 is uid 945. It is also checked below, so the
        // rollback has to bring back the selected message as well as the rows.
        cubit.select(cubit.state().messages.at(55));
        // The checked rows lie on both loaded pages, so they have to be put back at separate
        // places in the list.
        cubit.setChecked({945, 944, 1000});
        const MailboxState before = cubit.state();

        repo.hold = true;
        auto apply = cubit.apply(MailAction::archive);
        QCOMPARE(cubit.state().messages.size(), 57);
        // The hook is swapped while the request is parked and still takes effect, because the fake
        // runs it on release.
        repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Não deu para arquivar.")); };
        repo.releaseAll();
        QCOMPARE(awaitTask(std::move(apply)), QStringLiteral("Não deu para arquivar."));
        // The snapshot was taken with rows checked. A failure restores everything in it except
        // those checks.
        MailboxState expected = before;
        expected.checked.clear();
        QCOMPARE(cubit.state(), expected);
        // With two pages loaded this is 4 calls: one folder list, two pages and the action.
        QCOMPARE(repo.calls.size(), before.page + 2); // no reload after a failure
    }

    void aSearchSpanningTwoFoldersSendsOneRequestPerFolderInOrder()
    {
        FakeMailRepository repo;
        fill(repo, 5, 4);
        repo.onMessages = [&](const FakeCall &call) {
            // Without a query the hook serves the folder's own rows, so `start` works as usual.
            // The mixed list is for the search.
            if (!call.query)
                return FakeMailRepository::slice(repo.lists.value(call.folder), call.page, call.pageSize);
            return FakeMailRepository::slice({row(10, false, QStringLiteral("Work")), row(11, false, kInbox),
                                              row(12, false, QStringLiteral("Work")), row(13, true)},
                                             call.page, call.pageSize);
        };
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.search(QStringLiteral("relatório")));
        cubit.setChecked({13, 12, 11, 10});
        const int before = repo.calls.size();
        QCOMPARE(awaitTask(cubit.apply(MailAction::read)), std::nullopt);
        // Groups follow the first appearance of their folder in the list. Row 10 puts Work first
        // with 10 and 12, then the inbox gets 11 and 13. Row 13 names no folder of its own and so
        // falls to the current one.
        const QList<FakeCall> requests = repo.calls.mid(before, 3);
        QCOMPARE(requests.at(0).op, QStringLiteral("applyAction"));
        QCOMPARE(requests.at(0).folder, QStringLiteral("Work"));
        QCOMPARE(requests.at(0).uids, (QList<qint64>{10, 12}));
        QCOMPARE(requests.at(1).folder, kInbox);
        QCOMPARE(requests.at(1).uids, (QList<qint64>{11, 13}));
        QCOMPARE(requests.at(2).op, QStringLiteral("folders"));
        // During a search the counts are left alone.
        QCOMPARE(cubit.state().folders.at(0).unseen, 4);
        for (const MessageSummary &r : cubit.state().messages)
            QVERIFY(r.seen);
    }

    void aFailureInTheSecondGroupStillRestoresEverything()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        repo.onMessages = [&](const FakeCall &call) {
            return FakeMailRepository::slice({row(10, false, QStringLiteral("Work")), row(11, false, kInbox)},
                                             call.page, call.pageSize);
        };
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        const MailboxState before = cubit.state();
        // Work comes first because row 10 heads the list, so its request succeeds and the inbox
        // one then fails.
        repo.onChange = [](const FakeCall &call) {
            if (call.folder == kInbox)
                throw Failure(QStringLiteral("Falhou"));
        };
        QCOMPARE(awaitTask(cubit.apply(MailAction::spam, std::nullopt, QList<qint64>{10, 11})),
                 QStringLiteral("Falhou"));
        QCOMPARE(repo.callsTo(QStringLiteral("applyAction")).size(), 2);
        // Row 10 comes back as well, although the request for its folder went through: the
        // rollback covers the whole action and not just the failed group.
        QCOMPARE(cubit.state(), before);
    }

    void anActionOnUnloadedRowsDoesNothing()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        const int before = repo.calls.size();
        // The loaded uids are 1000 to 996, so 42 matches no row. That is no error: the result is
        // empty and no request goes out.
        QCOMPARE(awaitTask(cubit.apply(MailAction::trash, std::nullopt, QList<qint64>{42})), std::nullopt);
        QCOMPARE(repo.calls.size(), before);
    }

    void moveSendsTheTargetOnlyForMove()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        QCOMPARE(awaitTask(cubit.apply(MailAction::move, QStringLiteral("Archive"), QList<qint64>{1000})),
                 std::nullopt);
        QCOMPARE(repo.callsTo(QStringLiteral("applyAction")).last().to, QStringLiteral("Archive"));
        // A target handed in with another action must not reach the service.
        QCOMPARE(awaitTask(cubit.apply(MailAction::flag, QStringLiteral("Archive"), QList<qint64>{999})),
                 std::nullopt);
        QVERIFY(!repo.callsTo(QStringLiteral("applyAction")).last().to);
        // 1000 has moved away, so index 0 is now 999, the row just flagged.
        QVERIFY(cubit.state().messages.at(0).flagged);
    }

    void theReloadAfterAnActionIsDroppedWhenTheListChanged()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        // Archive gets uids far from those of the inbox, so a stale page would show up in the
        // final comparison.
        repo.lists[QStringLiteral("Archive")] = rowsDown(300, 298);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        repo.hold = true;
        auto apply = cubit.apply(MailAction::archive, std::nullopt, QList<qint64>{1000});
        repo.nextHeld()->release(); // the action
        // The task ends while the reload is still parked, which shows that the reload is not part
        // of it.
        QCOMPARE(awaitTask(std::move(apply)), std::nullopt);
        repo.nextHeld()->release(); // the reload's folder list; its page fetch is now held
        const FakeCall reload = *repo.nextHeld();
        QCOMPARE(reload.folder, kInbox);
        // The list changes while the inbox page is still on its way. When that page arrives it
        // must be recognised as belonging to the old list and be dropped.
        auto open = cubit.openFolder(repo.folderList.at(1));
        repo.hold = false;
        repo.releaseAll();
        awaitTask(std::move(open));
        QCOMPARE(cubit.state().current->name, QStringLiteral("Archive"));
        QCOMPARE(uidsOf(cubit.state().messages), (QList<qint64>{300, 299, 298}));
    }

    void aWholeListActionSendsOneRequestAndReloadsTheSearch()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.search(QStringLiteral("boleto")));
        // With the whole list checked, the request describes the list by folder and query and
        // leaves it to the service to find the rows.
        cubit.checkAll();
        const int before = repo.calls.size();
        repo.hold = true;
        auto apply = cubit.apply(MailAction::move, QStringLiteral("Archive"));
        // Here the list shows as loading until the reload. The checks go at once.
        QVERIFY(cubit.state().loading);
        QVERIFY(!cubit.state().selecting());
        repo.hold = false;
        repo.releaseAll();
        QCOMPARE(awaitTask(std::move(apply)), std::nullopt);
        const QList<FakeCall> requests = repo.calls.mid(before);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0).op, QStringLiteral("applyAll"));
        QCOMPARE(requests.at(0).folder, kInbox);
        QCOMPARE(requests.at(0).query, QStringLiteral("boleto"));
        // A search is not limited to a tab, so no category may be sent even though the cubit was
        // showing one before.
        QVERIFY(!requests.at(0).category);
        QCOMPARE(requests.at(0).to, QStringLiteral("Archive"));
        // The page is fetched before the folder list, the reverse of the reload that follows the
        // removal of single rows.
        QCOMPARE(requests.at(1).op, QStringLiteral("messages"));
        QCOMPARE(requests.at(1).query, QStringLiteral("boleto"));
        QCOMPARE(requests.at(2).op, QStringLiteral("folders"));
        QCOMPARE(cubit.state().query, QStringLiteral("boleto"));
        QVERIFY(!cubit.state().loading);
    }

    void aWholeListActionInATabReloadsTheTab()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        cubit.checkAll();
        const int before = repo.calls.size();
        QCOMPARE(awaitTask(cubit.apply(MailAction::read)), std::nullopt);
        const QList<FakeCall> requests = repo.calls.mid(before);
        // The cubit opens on the primary tab. The action has to carry that category, or it would
        // reach the rest of the folder, and the reload has to ask for the same tab.
        QCOMPARE(requests.at(0).category->id, QStringLiteral("primary"));
        QCOMPARE(requests.at(1).op, QStringLiteral("messages"));
        QCOMPARE(requests.at(1).category->id, QStringLiteral("primary"));
    }

    void aFailedWholeListActionLeavesNothingChecked()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        // Taken before `checkAll`, so equality below also proves that the whole-list flag and the
        // loading state were cleared.
        const MailboxState before = cubit.state();
        cubit.checkAll();
        // A lambda that just throws would deduce void, so the return type is written out to fit a
        // hook that returns a number.
        repo.onApplyAll = [](const FakeCall &) -> qint64 { throw Failure(QStringLiteral("Não deu.")); };
        QCOMPARE(awaitTask(cubit.apply(MailAction::trash)), QStringLiteral("Não deu."));
        QCOMPARE(cubit.state(), before);
    }

    // A malformed answer to an action is reported like a failure: the list as before, nothing
    // checked, nothing left loading, and the text the screen shows for bad answers.
    void aMalformedAnswerToAnActionRestoresTheListAndSaysSo_data()
    {
        // The two rows take different routes through the repository: whole lists go to
        // `onApplyAll`, checked rows to `onChange`.
        QTest::addColumn<bool>("wholeList");
        QTest::newRow("checked rows") << false;
        QTest::newRow("whole list") << true;
    }
    void aMalformedAnswerToAnActionRestoresTheListAndSaysSo()
    {
        QFETCH(bool, wholeList);
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        // Taken before anything is checked, so the same comparison holds for both data rows.
        const MailboxState before = cubit.state();
        if (wholeList)
            cubit.checkAll();
        else
            cubit.setChecked({1000, 999});
        repo.onApplyAll = [](const FakeCall &) -> qint64 { throw ProtocolError(QStringLiteral("no count")); };
        repo.onChange = [](const FakeCall &) { throw ProtocolError(QStringLiteral("not an object")); };
        // The exception's own text, "no count" or "not an object", is not shown. A Failure passes
        // its message on, but a ProtocolError is turned into this fixed sentence.
        QCOMPARE(awaitTask(cubit.apply(MailAction::archive)), QStringLiteral("Resposta inválida do servidor."));
        QCOMPARE(cubit.state(), before);
        QVERIFY(!cubit.state().loading);
        QCOMPARE(repo.callsTo(QStringLiteral("folders")).size(), 1); // no reload after it
    }

    void moveSenderReloadsTheTabOrReportsTheFailure()
    {
        FakeMailRepository repo;
        fill(repo, 5);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        cubit.select(cubit.state().messages.at(0));
        const MailCategory social = MailCategory::builtins().at(2);

        repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Regra recusada")); };
        // The snapshot includes the open message, so a refused rule must not close it.
        const MailboxState before = cubit.state();
        QCOMPARE(awaitTask(cubit.moveSender(QStringLiteral("ana@x.com"), social)), QStringLiteral("Regra recusada"));
        QCOMPARE(cubit.state(), before);

        repo.onChange = [](const FakeCall &) {};
        // The number of calls so far is also the index of the next one, which is the request for
        // the sender.
        const int requests = repo.calls.size();
        QCOMPARE(awaitTask(cubit.moveSender(QStringLiteral("ana@x.com"), social)), std::nullopt);
        QCOMPARE(repo.calls.at(requests).sender, QStringLiteral("ana@x.com"));
        QCOMPARE(repo.calls.at(requests).category, social);
        // The selection is cleared on success, and the reload asks for the tab on view, primary,
        // and not for the one the sender was moved to.
        QVERIFY(!cubit.state().selectedUid);
        QCOMPARE(repo.calls.last().op, QStringLiteral("messages"));
        QCOMPARE(repo.calls.last().category->id, QStringLiteral("primary"));
    }

    void closedOrDeletedDuringAnActionPublishesNothingAndSendsNoMore_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("wholeList");
        // Two values in three columns give 8 rows, with names such as "closed ok rows" and
        // "deleted failing whole list".
        for (bool deleteIt : {false, true})
            for (bool fails : {false, true})
                for (bool wholeList : {false, true})
                    QTest::addRow("%s %s %s", deleteIt ? "deleted" : "closed", fails ? "failing" : "ok",
                                  wholeList ? "whole list" : "rows")
                        << deleteIt << fails << wholeList;
    }
    void closedOrDeletedDuringAnActionPublishesNothingAndSendsNoMore()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        QFETCH(bool, wholeList);
        FakeMailRepository repo;
        fill(repo, 5);
        // Two folders in the list mean two requests for checked rows. While the first is held the
        // second is still to be sent, so closing has something to stop.
        repo.onMessages = [&](const FakeCall &call) {
            return FakeMailRepository::slice({row(10, false, QStringLiteral("Work")), row(11, false, kInbox)},
                                             call.page, call.pageSize);
        };
        // Held by pointer so that it can be destroyed while the action is still running.
        auto cubit = std::make_unique<MailboxCubit>(repo, false);
        awaitTask(cubit->start());
        if (wholeList)
            cubit->checkAll();
        else
            cubit->setChecked({10, 11});
        if (fails) {
            repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("x")); };
            repo.onApplyAll = [](const FakeCall &) -> qint64 { throw Failure(QStringLiteral("x")); };
        }
        repo.hold = true;
        auto apply = cubit->apply(MailAction::archive);
        // Connected after `apply`, so the optimistic change is not counted and any later signal is
        // one too many.
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        const int requests = repo.calls.size();
        repo.releaseAll();
        const std::optional<QString> result = awaitTask(std::move(apply));
        // The caller still gets its answer after the cubit is closed or gone: the error text on
        // failure, an empty optional otherwise. The task must not touch the cubit's state on the
        // way there.
        QCOMPARE(result.has_value(), fails);
        QCOMPARE(repo.calls.size(), requests); // the second group and the reloads are never sent
        if (!deleteIt)
            QCOMPARE(changed.count(), 0);
    }
};

// The tests need an event loop for tasks and deferred deletes but no windows, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(MailboxActionsTest)
#include "test_mailbox_actions.moc"
