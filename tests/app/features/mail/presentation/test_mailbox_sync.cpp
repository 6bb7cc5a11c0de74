// Live updates of the mailbox state holder from the mailbox's events stream.
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Checks how changes reported for a mailbox are merged into a list that is already loaded. A test
// changes the repository's data after start, then pushes an event through the fake stream or calls
// sync directly. A sync fetches the folders first and, if the changed folder is open without a
// search, then fetches page 1 and merges it. The checks compare the result with a copy of the
// state taken before, so that anything the user has open, selected or checked is seen to stay.
const QString kInbox = QStringLiteral("INBOX");

void fill(FakeMailRepository &repo, qint64 inboxRows)
{
    // The inbox must stay first and Sent second, since the tests reach them by position.
    repo.folderList = {folder(kInbox, FolderRole::inbox, 2, inboxRows), folder(QStringLiteral("Sent"), FolderRole::sent)};
    repo.lists[kInbox] = rowsDown(1000, 1001 - inboxRows);
    repo.lists[QStringLiteral("Sent")] = rowsDown(50, 41, true);
}

} // namespace

class MailboxSyncTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs the deletions that were put off with deleteLater, so no stream from one test is left
    // for the next.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void aNewMessageJoinsTheTopWhilePageTwoAndTheOpenMessageStay()
    {
        FakeMailRepository repo;
        fill(repo, 120);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        awaitTask(cubit.nextPage());
        // Two pages are loaded, UIDs 1000 to 901, so position 60 is UID 940 on the page being
        // viewed.
        cubit.select(cubit.state().messages.at(60));
        cubit.setChecked({930});
        // This is a copy, not a reference, so it keeps the old values while the sync changes the
        // cubit.
        const MailboxState before = cubit.state();

        repo.lists[kInbox].prepend(row(1001));
        repo.folderList[0].unseen = 3;
        repo.folderList[0].total = 121;
        // Nothing is held back, so the whole sync has run by the time push returns and the checks
        // need no waiting.
        repo.streams.last()->push(FolderChanged{kInbox});

        const MailboxState &state = cubit.state();
        QCOMPARE(state.messages.size(), 101);
        QCOMPARE(state.messages.at(0).uid, 1001);
        // The fresh page 1 now covers 1001 to 952. UID 951 was pushed out of it and must still be
        // kept, along with all of page 2.
        QCOMPARE(uidsOf(state.messages.mid(1)), uidsOf(before.messages));
        QCOMPARE(state.viewPage, 2);
        QCOMPARE(state.selectedUid, before.selectedUid);
        QCOMPARE(state.selected()->uid, 940);
        QCOMPARE(state.checked, before.checked);
        // The list has 101 rows, yet the number of loaded pages stays 2, because a sync does not
        // count as loading a further page.
        QCOMPARE(state.page, 2);
        QCOMPARE(state.hasMore, before.hasMore);
        QCOMPARE(state.total, 121);
        QCOMPARE(state.current->unseen, 3);
        QCOMPARE(state.folders.at(0).unseen, 3);
        const FakeCall fetch = repo.calls.last();
        // The sync fetches page 1 even though page 2 is being viewed, since new messages arrive at
        // the top.
        QCOMPARE(fetch.page, 1);
        QVERIFY(!fetch.query);
    }

    // The fresh page speaks only for the UIDs from its lowest one upwards. In the first case it
    // reaches down to 6, so the missing 8 is dropped while 5 to 1 stay.
    void theFreshPageReplacesItsRangeOnly_data()
    {
        QTest::addColumn<QList<qint64>>("fresh");
        QTest::addColumn<QList<qint64>>("expected");
        // Loaded: 10..1. A row deleted among the newest is gone; older rows stay.
        QTest::newRow("deleted inside the fresh range") << QList<qint64>{10, 9, 7, 6} << QList<qint64>{10, 9, 7, 6, 5, 4, 3, 2, 1};
        // The range ends at 8 here: 11 is added, 9 is missing and goes, and 7 to 1 are below the
        // range and stay.
        QTest::newRow("new row and one deleted") << QList<qint64>{11, 10, 8} << QList<qint64>{11, 10, 8, 7, 6, 5, 4, 3, 2, 1};
        // With no rows there is no lowest UID and so no range to replace.
        QTest::newRow("empty fresh page keeps every row") << QList<qint64>{} << QList<qint64>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    }
    void theFreshPageReplacesItsRangeOnly()
    {
        QFETCH(QList<qint64>, fresh);
        QFETCH(QList<qint64>, expected);
        FakeMailRepository repo;
        repo.folderList = {folder(kInbox, FolderRole::inbox)};
        repo.lists[kInbox] = rowsDown(10, 1);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        // The hook is set after start, so the first load still brings the rows 10 to 1 and only
        // the sync sees the shorter list.
        repo.onMessages = [&](const FakeCall &call) {
            PagedMessages page;
            page.page = call.page;
            page.pageSize = call.pageSize;
            // The total is larger than the rows held in every case, so hasMore has to turn true.
            page.total = 77;
            for (qint64 uid : fresh)
                page.messages.append(row(uid));
            return page;
        };
        awaitTask(cubit.sync(kInbox));
        QCOMPARE(uidsOf(cubit.state().messages), expected);
        QCOMPARE(cubit.state().total, 77);
        // Below page 2 the fresh answer also decides whether more pages exist.
        QVERIFY(cubit.state().hasMore);
    }

    // In both cases the rows on screen are not the ones that changed, or are search results that a
    // plain page 1 must not mix with.
    void aChangeElsewhereOrDuringASearchOnlyRefreshesTheFolders_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<bool>("searching");
        QTest::newRow("another folder") << QStringLiteral("Sent") << false;
        QTest::newRow("open folder during a search") << kInbox << true;
    }
    void aChangeElsewhereOrDuringASearchOnlyRefreshesTheFolders()
    {
        QFETCH(QString, changed);
        QFETCH(bool, searching);
        FakeMailRepository repo;
        fill(repo, 10);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        if (searching)
            awaitTask(cubit.search(QStringLiteral("ana")));
        const MailboxState before = cubit.state();
        const int requests = repo.calls.size();
        repo.folderList[0].unseen = 7;
        repo.folderList[1].total = 11;
        // This row must not appear in the list, because no page is fetched.
        repo.lists[kInbox].prepend(row(1001));

        awaitTask(cubit.sync(changed));
        QCOMPARE(repo.calls.size(), requests + 1);
        QCOMPARE(repo.calls.last().op, QStringLiteral("folders"));
        // Only the folder list and the open folder may differ. Comparing the whole state would
        // reveal a change to any other field.
        MailboxState expected = before;
        expected.folders = repo.folderList;
        expected.current = repo.folderList[0];
        QCOMPARE(cubit.state(), expected);
    }

    void aSyncForAListThatChangedMeanwhileIsDropped()
    {
        FakeMailRepository repo;
        fill(repo, 10);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        // Holding answers stops the sync at its page request, so the folder can be switched at
        // exactly that point.
        repo.hold = true;
        auto sync = cubit.sync(kInbox);
        repo.nextHeld()->release(); // folders
        const FakeCall page = *repo.nextHeld();
        QCOMPARE(page.page, 1);
        auto open = cubit.openFolder(repo.folderList.at(1));
        // Held answers are let go next, and any request made after them should be answered without
        // waiting.
        repo.hold = false;
        repo.lists[kInbox].prepend(row(1001));
        repo.releaseAll();
        awaitTask(std::move(sync));
        awaitTask(std::move(open));
        QCOMPARE(cubit.state().current->name, QStringLiteral("Sent"));
        // The sync's rows belong to the inbox, so none of them may be merged into Sent.
        QCOMPARE(uidsOf(cubit.state().messages), uidsOf(repo.lists.value(QStringLiteral("Sent"))));
    }

    // A sync runs in the background, so an ordinary failure is not shown. An ended session is
    // reported, because the user has to act on it.
    void failuresAreSilentExceptAnEndedSession_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("other failure") << false;
        QTest::newRow("unauthorized") << true;
    }
    void failuresAreSilentExceptAnEndedSession()
    {
        QFETCH(bool, unauthorized);
        FakeMailRepository repo;
        fill(repo, 10);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        const MailboxState before = cubit.state();
        repo.onMessages = [&](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("x"), unauthorized); };
        awaitTask(cubit.sync(kInbox));
        // Apart from sessionExpired the state must equal the earlier copy, with the loaded rows
        // untouched.
        MailboxState expected = before;
        expected.sessionExpired = unauthorized;
        QCOMPARE(cubit.state(), expected);
        QVERIFY(!cubit.state().error);
    }

    void expiryEventsRaiseTheirFlags()
    {
        FakeMailRepository repo;
        fill(repo, 10);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        QSignalSpy changed(&cubit, &CubitBase::changed);
        repo.streams.last()->push(MailboxPasswordExpired{});
        QVERIFY(cubit.state().passwordExpired);
        repo.streams.last()->push(EventsSessionExpired{});
        QVERIFY(cubit.state().sessionExpired);
        // Each event causes exactly one change signal. The spy was attached after start, so the
        // loading itself is not counted.
        QCOMPARE(changed.count(), 2);
    }

    // The two held steps cover both points where a sync waits: on the folders and on the page that
    // follows.
    void aSyncInFlightWhenTheHolderGoesAwayPublishesNothing_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<int>("heldStep");
        QTest::newRow("closed during folders") << false << 0;
        QTest::newRow("closed during page") << false << 1;
        QTest::newRow("deleted during folders") << true << 0;
        QTest::newRow("deleted during page") << true << 1;
    }
    void aSyncInFlightWhenTheHolderGoesAwayPublishesNothing()
    {
        QFETCH(bool, deleteIt);
        QFETCH(int, heldStep);
        FakeMailRepository repo;
        fill(repo, 10);
        auto cubit = std::make_unique<MailboxCubit>(repo, false);
        awaitTask(cubit->start());
        repo.hold = true;
        QPointer<FakeEventStream> stream = repo.streams.last();
        // The push starts the sync from inside the cubit, so the test has no task of its own to
        // wait for.
        stream->push(FolderChanged{kInbox});
        // Releasing the folder answer moves the sync on to its page request, which is then the one
        // held.
        if (heldStep == 1)
            repo.nextHeld()->release();
        QCOMPARE(repo.heldCount(), 1);
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        // The stream is cancelled at once in both cases, so no later event can reach a holder that
        // is gone.
        QVERIFY(stream->cancelled);
        const int requests = repo.calls.size();
        repo.releaseAll();
        // An answer to the folder request must not lead to the page request once the holder is
        // closed or deleted.
        QCOMPARE(repo.calls.size(), requests);
        if (!deleteIt)
            QCOMPARE(changed.count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The stream is removed with deleteLater, so it turns null only after the deferred
        // deletions have been sent.
        QVERIFY(!stream);
    }
};

QTEST_GUILESS_MAIN(MailboxSyncTest)
#include "test_mailbox_sync.moc"
