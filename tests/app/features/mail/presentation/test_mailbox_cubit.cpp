// Loading, paging, tabs, search and selection of the mailbox state holder.
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Drives the mailbox state holder against a fake repository and checks both the state it publishes
// and the requests it sends. Tests prepare the repository's folders and rows, run a MailboxCubit
// over it and wait for its tasks with awaitTask. Where timing matters, repo.hold keeps answers
// back until the test releases them in the order it wants to try. The onFolders and onMessages
// hooks replace the ordinary answers with failures or with pages that carry tab data. The
// repository is declared before the cubit, so the cubit is destroyed first and its reference stays
// valid.
const MailCategory &primary()
{
    return MailCategory::builtins().at(0);
}
// Sits at position 1 of the built-in tabs. The test that hides the open tab edits tabs[1] and
// counts on this being the same tab.
const MailCategory &promotions()
{
    return MailCategory::builtins().at(1);
}

// A mailbox with an inbox of `inboxRows` rows (UIDs counting down from 1000) and two more folders.
void fill(FakeMailRepository &repo, qint64 inboxRows = 10)
{
    // The order of this list matters: tests open Sent as folderList.at(1) and change the inbox
    // through folderList[0].
    repo.folderList = {folder(QStringLiteral("INBOX"), FolderRole::inbox, 3, inboxRows),
                       folder(QStringLiteral("Sent"), FolderRole::sent),
                       folder(QStringLiteral("Archive"), FolderRole::archive)};
    // Both ends of rowsDown are included, hence 1001: 10 rows run from UID 1000 to 991, and 120
    // rows from 1000 to 881.
    repo.lists[QStringLiteral("INBOX")] = rowsDown(1000, 1001 - inboxRows);
    repo.lists[QStringLiteral("Sent")] = rowsDown(500, 491, true);
    repo.lists[QStringLiteral("Archive")] = rowsDown(300, 298, true);
}

// Qt carries out deleteLater when control returns to an event loop. Sending the DeferredDelete
// events by hand makes those deletions happen now, so a test can check that an object is gone.
void drain()
{
    // Streams given up by the holder are deleted later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads its columns with QFETCH.
class MailboxCubitTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, so streams waiting for deletion do not
    // linger into the next one.
    void cleanup() { drain(); }

    // A category is expected only when the opened folder is the inbox and tabs are on. The inbox
    // stands second in its rows, so opening simply the first folder would fail them.
    void startOpensTheInboxOrTheFirstFolder_data()
    {
        QTest::addColumn<QList<Folder>>("folders");
        QTest::addColumn<bool>("tabsOn");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("withCategory");
        const Folder a = folder(QStringLiteral("A"));
        const Folder inbox = folder(QStringLiteral("INBOX"), FolderRole::inbox);
        QTest::newRow("inbox after another folder, tabs on") << QList<Folder>{a, inbox} << true << "INBOX" << true;
        QTest::newRow("inbox, tabs off") << QList<Folder>{a, inbox} << false << "INBOX" << false;
        // Tabs are on here, but the folder that opens is not an inbox, so no category goes with
        // the request.
        QTest::newRow("no inbox: first folder") << QList<Folder>{a, folder(QStringLiteral("B"))} << true << "A"
                                                << false;
        QTest::newRow("no folders") << QList<Folder>{} << true << "" << false;
    }
    void startOpensTheInboxOrTheFirstFolder()
    {
        QFETCH(QList<Folder>, folders);
        QFETCH(bool, tabsOn);
        QFETCH(QString, opened);
        QFETCH(bool, withCategory);
        FakeMailRepository repo;
        repo.folderList = folders;
        MailboxCubit cubit(repo, tabsOn);
        awaitTask(cubit.start());

        const MailboxState &state = cubit.state();
        QVERIFY(state.ready);
        QVERIFY(cubit.subscribed());
        // One start opens one events stream, even for a mailbox with no folders.
        QCOMPARE(repo.streams.size(), 1);
        QVERIFY(repo.streams.front()->listening);
        QCOMPARE(state.folders, folders);
        const QList<FakeCall> pages = repo.callsTo(QStringLiteral("messages"));
        // Without a folder to open, start still ends ready and subscribed, but it must not ask for
        // a page.
        if (opened.isEmpty()) {
            QVERIFY(!state.current);
            QVERIFY(pages.isEmpty());
            return;
        }
        QCOMPARE(state.current->name, opened);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages[0].folder, opened);
        QCOMPARE(pages[0].page, 1);
        QCOMPARE(pages[0].pageSize, 50);
        // The category is checked both in the request and in the state, since the rows shown must
        // belong to the tab marked as open.
        QCOMPARE(pages[0].category.has_value(), withCategory);
        QCOMPARE(state.category.has_value(), withCategory);
        if (withCategory)
            QCOMPARE(pages[0].category->id, QStringLiteral("primary"));
    }

    // The three rows separate the two flags: one failure raises neither, one only sessionExpired
    // and one only passwordExpired.
    void failuresRaiseTheirFlagsAndStartRetries_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::addColumn<QString>("code");
        QTest::newRow("plain") << false << QString();
        QTest::newRow("unauthorized") << true << QString();
        QTest::newRow("mailbox password") << false << QStringLiteral("mailbox_password");
    }
    // The folder fetch succeeds and the page fetch fails, so start breaks off halfway. A second
    // start on the same cubit must then recover fully.
    void failuresRaiseTheirFlagsAndStartRetries()
    {
        QFETCH(bool, unauthorized);
        QFETCH(QString, code);
        FakeMailRepository repo;
        fill(repo);
        bool failing = true;
        // The hook captures `failing` by reference, so clearing that variable later is enough to
        // make the same hook answer normally.
        repo.onMessages = [&](const FakeCall &call) {
            if (failing)
                throw Failure(QStringLiteral("Caiu."), unauthorized,
                              code.isEmpty() ? std::nullopt : std::optional<QString>(code));
            return FakeMailRepository::slice(repo.lists.value(call.folder), call.page, call.pageSize);
        };
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        QVERIFY(!cubit.state().ready);
        // A failed start leaves no subscription behind. The events stream belongs to a mailbox
        // that has loaded.
        QVERIFY(!cubit.subscribed());
        QCOMPARE(cubit.state().error, QStringLiteral("Caiu."));
        QCOMPARE(cubit.state().sessionExpired, unauthorized);
        QCOMPARE(cubit.state().passwordExpired, !code.isEmpty());
        // loading has to drop on failure too, or the view would wait on a request that has already
        // ended.
        QVERIFY(!cubit.state().loading);

        failing = false;
        awaitTask(cubit.start());
        QVERIFY(cubit.state().ready);
        QVERIFY(cubit.subscribed());
        // A successful retry clears the error and both flags, so nothing of the first failure
        // stays on screen.
        QVERIFY(!cubit.state().error);
        QVERIFY(!cubit.state().sessionExpired);
        QVERIFY(!cubit.state().passwordExpired);
        QCOMPARE(cubit.state().messages.size(), 10);
    }

    void refreshReopensTheFolderEvenWhenTheFolderFetchFails()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        // Both hooks are set after a good start, so only the refresh meets the failures.
        repo.onFolders = [](const FakeCall &) -> QList<Folder> {
            throw Failure(QStringLiteral("Senha"), false, QStringLiteral("mailbox_password"));
        };
        repo.onMessages = [](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("Outro")); };
        // The folder fetch fails with one kind, the reopen's page with another: the flags follow
        // the last failure.
        auto refresh = cubit.refresh();
        awaitTask(std::move(refresh));
        QCOMPARE(cubit.state().error, QStringLiteral("Outro"));
        QVERIFY(!cubit.state().passwordExpired);
        // One request comes from start and one from the reopen, which proves that the failed
        // folder fetch did not end the refresh early.
        QCOMPARE(repo.callsTo(QStringLiteral("messages")).size(), 2);
    }

    void aLatePageAfterAFolderSwitchIsDropped()
    {
        FakeMailRepository repo;
        fill(repo);
        // With hold set before start, the cubit stops first at the folder request and, once that
        // is released, at the inbox page.
        repo.hold = true;
        MailboxCubit cubit(repo, false);
        auto start = cubit.start();
        repo.nextHeld()->release(); // folders
        // The call is copied so that it can be released later, after the request for the other
        // folder has been recorded.
        const FakeCall inboxPage = *repo.nextHeld();
        QCOMPARE(inboxPage.folder, QStringLiteral("INBOX"));
        QVERIFY(cubit.state().loading);

        // The switch happens while the inbox page is unanswered, which leaves two page requests
        // open at the same time.
        auto open = cubit.openFolder(repo.folderList.at(1));
        QCOMPARE(repo.calls.last().folder, QStringLiteral("Sent"));
        QVERIFY(cubit.state().loading);

        // The older request is answered first. Its rows must not land in the list of Sent, which
        // is still empty and loading.
        inboxPage.release();
        QCOMPARE(cubit.state().current->name, QStringLiteral("Sent"));
        QVERIFY(cubit.state().messages.isEmpty());
        QVERIFY2(cubit.state().loading, "the dropped answer must not end the new list's fetch");

        repo.calls.last().release();
        awaitTask(std::move(open));
        awaitTask(std::move(start));
        QCOMPARE(uidsOf(cubit.state().messages), uidsOf(repo.lists.value(QStringLiteral("Sent"))));
        QVERIFY(!cubit.state().loading);
        // The start whose page was dropped still finishes its work: the mailbox ends ready
        // although another folder is showing.
        QVERIFY(cubit.state().ready);
    }

    void reopeningTheSameFolderDuringAFetchNeverDoublesRows()
    {
        FakeMailRepository repo;
        fill(repo, 60);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        repo.hold = true;
        auto more = cubit.loadMore(); // page 2 in flight
        auto refresh = cubit.refresh();
        repo.releaseAll(); // the old page 2 answers after the reopen, then the reopen's page 1
        awaitTask(std::move(more));
        awaitTask(std::move(refresh));
        // The inbox holds UIDs 1000 to 941, and page 1 covers 1000 to 951. If the old page 2 were
        // added, 950 to 941 would show up as well.
        QCOMPARE(uidsOf(cubit.state().messages), uidsOf(rowsDown(1000, 951)));
        QCOMPARE(cubit.state().page, 1);
        QVERIFY(cubit.state().hasMore);
        QVERIFY(!cubit.state().loading);
    }

    void pagesAreFetchedAndShownInFifties()
    {
        FakeMailRepository repo;
        // 120 rows make pages of 50, 50 and 20, so the last page is a short one.
        fill(repo, 120);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        QCOMPARE(cubit.state().messages.size(), 50);
        QCOMPARE(cubit.state().total, 120);
        QVERIFY(cubit.state().hasMore);

        // A row is selected first to show that turning the page drops the selection.
        cubit.select(cubit.state().messages.at(3));
        awaitTask(cubit.nextPage());
        QCOMPARE(cubit.state().viewPage, 2);
        // Loaded rows pile up in messages, while viewPage picks the fifty that are shown. Here 100
        // rows are loaded and the second half is visible.
        QCOMPARE(cubit.state().messages.size(), 100);
        QVERIFY(!cubit.state().selectedUid);
        awaitTask(cubit.nextPage());
        QCOMPARE(cubit.state().viewPage, 3);
        QCOMPARE(cubit.state().page, 3);
        QVERIFY(!cubit.state().hasMore);
        QVERIFY(!cubit.state().hasNextPage());
        // Page 3 starts at row 100, which is UID 900, and holds the 20 rows left down to 881.
        QCOMPARE(uidsOf(cubit.state().pageMessages()), uidsOf(rowsDown(900, 881)));
        const int requests = repo.calls.size();
        // On the last page nextPage changes nothing and sends nothing.
        awaitTask(cubit.nextPage());
        QCOMPARE(cubit.state().viewPage, 3);
        QCOMPARE(repo.calls.size(), requests);

        cubit.prevPage();
        QCOMPARE(cubit.state().viewPage, 2);
        cubit.prevPage();
        // This call comes when page 1 is already showing, and the view must stop there instead of
        // reaching page 0.
        cubit.prevPage();
        QCOMPARE(cubit.state().viewPage, 1);
        // Going forward again shows loaded pages without asking the service.
        awaitTask(cubit.nextPage());
        QCOMPARE(cubit.state().viewPage, 2);
        // The count has not moved since page 3 was loaded, so going back and forth used only rows
        // already held.
        QCOMPARE(repo.calls.size(), requests);
    }

    void aFailedNextPageStaysWhereItWas()
    {
        FakeMailRepository repo;
        // With 70 rows a second page exists, so nextPage really sends a request and meets the
        // failure.
        fill(repo, 70);
        MailboxCubit cubit(repo, false);
        awaitTask(cubit.start());
        repo.onMessages = [](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("Sem rede")); };
        awaitTask(cubit.nextPage());
        // The view moves only once the new page has arrived. The failure ends up in the state as
        // an error, and the rows already loaded stay.
        QCOMPARE(cubit.state().viewPage, 1);
        QCOMPARE(cubit.state().messages.size(), 50);
        QCOMPARE(cubit.state().error, QStringLiteral("Sem rede"));
        QVERIFY(!cubit.state().loading);
    }

    void tabsCountsAndTabListComeOnlyWithATab()
    {
        FakeMailRepository repo;
        fill(repo);
        MailCategory custom{QStringLiteral("c1"), QStringLiteral("Viagens")};
        // Every answer carries counts and tabs, also the one for Sent, so the later checks show
        // what the cubit chooses to keep.
        repo.onMessages = [&](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice(repo.lists.value(call.folder), call.page, call.pageSize);
            page.categories = {{QStringLiteral("primary"), CategoryCount{10, 4}}};
            page.tabs = MailCategory::builtins();
            page.tabs.append(custom);
            return page;
        };
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        QCOMPARE(cubit.state().categories.value(QStringLiteral("primary")), (CategoryCount{10, 4}));
        // Four built-in tabs plus the custom one.
        QCOMPARE(cubit.state().tabs.size(), 5);

        awaitTask(cubit.openFolder(repo.folderList.at(1)));
        // The answer for Sent had counts too, but no tab is open there, so they are not kept. The
        // tab list itself survives the switch.
        QVERIFY(cubit.state().categories.isEmpty());
        QVERIFY(!cubit.state().category);
        QCOMPARE(cubit.state().tabs.size(), 5);
    }

    // The tab starts with 4 unseen. Opening an unseen row takes one from the folder and one from
    // the tab, 3 to 2 and 4 to 3. A folder count of 0 stays 0 rather than going negative, and a
    // row already seen changes neither number.
    void selectMarksTheRowSeenAndLowersCounts_data()
    {
        QTest::addColumn<bool>("seen");
        QTest::addColumn<qint64>("folderUnseen");
        QTest::addColumn<qint64>("expectedFolderUnseen");
        QTest::addColumn<qint64>("expectedTabUnseen");
        QTest::newRow("unseen") << false << qint64(3) << qint64(2) << qint64(3);
        QTest::newRow("unseen, folder count already 0") << false << qint64(0) << qint64(0) << qint64(3);
        QTest::newRow("seen") << true << qint64(3) << qint64(3) << qint64(4);
    }
    void selectMarksTheRowSeenAndLowersCounts()
    {
        QFETCH(bool, seen);
        QFETCH(qint64, folderUnseen);
        QFETCH(qint64, expectedFolderUnseen);
        QFETCH(qint64, expectedTabUnseen);
        FakeMailRepository repo;
        fill(repo);
        repo.folderList[0].unseen = folderUnseen;
        // Position 2 is UID 998, counting down from 1000. It is the row selected below.
        repo.lists[QStringLiteral("INBOX")][2].seen = seen;
        repo.onMessages = [&](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice(repo.lists.value(call.folder), call.page, call.pageSize);
            page.categories = {{QStringLiteral("primary"), CategoryCount{10, 4}}};
            return page;
        };
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        const int requests = repo.calls.size();
        cubit.select(cubit.state().messages.at(2));
        const MailboxState &state = cubit.state();
        QCOMPARE(state.selectedUid, 998);
        QVERIFY(state.selected()->seen);
        QCOMPARE(state.selectedFolder(), QStringLiteral("INBOX"));
        QCOMPARE(state.folders.at(0).unseen, expectedFolderUnseen);
        QCOMPARE(state.categories.value(QStringLiteral("primary")).unseen, expectedTabUnseen);
        // Selecting updates the seen mark and the counts in the state alone, without a request to
        // the service.
        QCOMPARE(repo.calls.size(), requests);
        cubit.clearSelection();
        QVERIFY(!cubit.state().selectedUid);
        QVERIFY(!cubit.state().selected());
    }

    void searchRunsInTheOpenFolderAcrossTabs()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        int requests = repo.calls.size();

        awaitTask(cubit.search(QStringLiteral("   ")));
        QCOMPARE(repo.calls.size(), requests); // blanks without a search: nothing to clear
        awaitTask(cubit.clearSearch());
        QCOMPARE(repo.calls.size(), requests);

        // The blanks around the words are cut before the query is sent and stored.
        awaitTask(cubit.search(QStringLiteral("  de:ana  ")));
        const FakeCall searched = repo.calls.last();
        QCOMPARE(searched.folder, QStringLiteral("INBOX"));
        QCOMPARE(searched.query, QStringLiteral("de:ana"));
        // A search leaves out the category, in the request and in the state, so it finds messages
        // from all tabs of the folder.
        QVERIFY(!searched.category);
        QCOMPARE(cubit.state().query, QStringLiteral("de:ana"));
        QVERIFY(!cubit.state().category);

        requests = repo.calls.size();
        // Blank text while a search is showing ends that search: one request reloads the folder
        // without a query, on the primary tab.
        awaitTask(cubit.search(QStringLiteral(" ")));
        QCOMPARE(repo.calls.size(), requests + 1);
        QVERIFY(!cubit.state().query);
        QCOMPARE(cubit.state().category, primary());
        QVERIFY(!repo.calls.last().query);
    }

    void selectCategoryOpensAnotherTabOnly()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        const int requests = repo.calls.size();
        // This tab is already open and no search runs, so there is nothing to fetch.
        awaitTask(cubit.selectCategory(primary()));
        QCOMPARE(repo.calls.size(), requests);

        awaitTask(cubit.search(QStringLiteral("x")));
        // Picking a tab also ends the search, so the request carries the category and no query.
        awaitTask(cubit.selectCategory(promotions()));
        QCOMPARE(cubit.state().category, promotions());
        QVERIFY(!cubit.state().query);
        QCOMPARE(repo.calls.last().category, promotions());
        QVERIFY(!repo.calls.last().query);
    }

    void applyTabsThatHidesTheOpenTabMovesToThePrimaryTab()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.selectCategory(promotions()));
        // This is a copy of the built-in list, so hiding or renaming a tab here does not reach
        // other tests.
        QList<MailCategory> tabs = MailCategory::builtins();
        tabs[1].hidden = true;
        awaitTask(cubit.applyTabs(tabs));
        QCOMPARE(cubit.state().tabs, tabs);
        QCOMPARE(cubit.state().category, primary());
        // One of the four built-in tabs is hidden. It stays in tabs and is left out only of
        // visibleTabs.
        QCOMPARE(cubit.state().visibleTabs().size(), 3);
        QCOMPARE(repo.calls.last().category, primary());

        // A renamed open tab stays open under its new name.
        tabs[0].name = QStringLiteral("Geral");
        // The state keeps its own copy of the open tab, so applying the list must replace that
        // copy or the old name would remain.
        awaitTask(cubit.applyTabs(tabs));
        QCOMPARE(cubit.state().category->name, QStringLiteral("Geral"));
    }

    void setTabsOnlyStoresTheValueOutsideTheInbox()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.openFolder(repo.folderList.at(1)));
        const int requests = repo.calls.size();
        // Sent has no tabs, so the new setting has no effect on the rows showing and needs no
        // reload. It counts from the next time the inbox opens.
        awaitTask(cubit.setTabs(false));
        QCOMPARE(repo.calls.size(), requests);
        QVERIFY(!cubit.tabsOn());
        awaitTask(cubit.openFolder(repo.folderList.at(0)));
        QVERIFY(!cubit.state().category);
        QVERIFY(!repo.calls.last().category);

        // In the inbox the list reloads at once.
        awaitTask(cubit.setTabs(true));
        QCOMPARE(cubit.state().category, primary());
        QCOMPARE(repo.calls.last().category, primary());
    }

    void refreshKeepsTheFolderAndDropsASearch()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.selectCategory(promotions()));
        awaitTask(cubit.search(QStringLiteral("x")));
        // Only the service's data changes here. The cubit learns of the 9 by fetching the folders
        // again.
        repo.folderList[0].unseen = 9;
        awaitTask(cubit.refresh());
        QCOMPARE(cubit.state().current->unseen, 9);
        // The search had already cleared the promotions tab, so the refresh falls back to the
        // primary one.
        QCOMPARE(cubit.state().category, primary());
        QVERIFY(!cubit.state().query);
        QVERIFY(!cubit.state().error);
    }

    // Five operations, each closed or deleted, each answered or failing, give 20 rows.
    void closedOrDeletedWhileARequestRunsPublishesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        for (const char *operation : {"start", "loadMore", "refresh", "nextPage", "search"}) {
            for (bool deleteIt : {false, true}) {
                for (bool fails : {false, true}) {
                    QTest::addRow("%s %s %s", operation, deleteIt ? "deleted" : "closed", fails ? "failing" : "ok")
                        << QString::fromLatin1(operation) << deleteIt << fails;
                }
            }
        }
    }
    // A request can outlive the cubit that sent it. Its coroutine must then end quietly, with no
    // state change, no further request and no use of a deleted cubit.
    void closedOrDeletedWhileARequestRunsPublishesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        FakeMailRepository repo;
        fill(repo, 120);
        auto cubit = std::make_unique<MailboxCubit>(repo, true);
        // The other operations need a mailbox that has already started, while for "start" the
        // first call is itself the one under test.
        if (operation != QLatin1String("start"))
            awaitTask(cubit->start());
        if (fails) {
            repo.onFolders = [](const FakeCall &) -> QList<Folder> { throw Failure(QStringLiteral("x"), true); };
            repo.onMessages = [](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("x"), true); };
        }
        // Failures and hold are set only after the opening start, so they affect just the
        // operation under test.
        repo.hold = true;
        // The lambda only passes on the cubit's task and is not a coroutine itself, so it may go
        // away while that task is still running.
        QCoro::Task<void> task = [&]() {
            if (operation == QLatin1String("start"))
                return cubit->start();
            if (operation == QLatin1String("loadMore"))
                return cubit->loadMore();
            if (operation == QLatin1String("refresh"))
                return cubit->refresh();
            if (operation == QLatin1String("nextPage"))
                return cubit->nextPage();
            return cubit->search(QStringLiteral("x"));
        }();
        // Without a request in flight the rest would pass while proving nothing.
        QVERIFY(repo.heldCount() > 0);
        // The spy is attached after the operation has begun, so its first change to loading is not
        // counted.
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        const MailboxState before = cubit->state();
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        const int requests = repo.calls.size();
        repo.releaseAll();
        // Waiting for the task also checks that a failure arriving this late does not escape from
        // it.
        awaitTask(std::move(task));
        QCOMPARE(repo.calls.size(), requests); // nothing further asked of the service
        // After reset the pointer is empty, so the state can be compared only for a cubit that was
        // closed.
        if (!deleteIt) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(cubit->state(), before);
            QVERIFY(!cubit->subscribed());
        }
    }

    void aMalformedPageShowsAnErrorAndIsNotSwallowed()
    {
        FakeMailRepository repo;
        fill(repo);
        repo.onMessages = [](const FakeCall &) -> PagedMessages { throw ProtocolError(QStringLiteral("total")); };
        MailboxCubit cubit(repo, true);
        // A Failure ends in the state alone, but a ProtocolError is also thrown on to the caller.
        // The state must be settled before that, as the checks after this line show.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(cubit.start()));
        QCOMPARE(cubit.state().error, QStringLiteral("Resposta inválida do servidor."));
        QVERIFY(!cubit.state().loading); // a retry can fetch again
        QVERIFY(!cubit.state().ready);
        QVERIFY(!cubit.subscribed());
    }

    void closeCancelsTheEventsSubscription()
    {
        FakeMailRepository repo;
        fill(repo);
        MailboxCubit cubit(repo, true);
        awaitTask(cubit.start());
        awaitTask(cubit.start()); // a second start replaces the first subscription
        QCOMPARE(repo.streams.size(), 2);
        drain();
        // The entry reads as null once the deferred deletion has run, which is why drain comes
        // first.
        QVERIFY(!repo.streams.at(0)); // given up and deleted
        QVERIFY(repo.streams.at(1)->listening);
        // QPointer turns null when its object is deleted, so it can be tested after the stream is
        // gone.
        QPointer<FakeEventStream> stream = repo.streams.at(1);
        cubit.close();
        QVERIFY(!cubit.subscribed());
        // Cancelling happens within close, while the deletion waits for the event loop. Both steps
        // are checked in that order.
        QVERIFY(stream->cancelled);
        drain();
        QVERIFY(!stream);
    }
};

// Provides a main with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(MailboxCubitTest)
#include "test_mailbox_cubit.moc"
