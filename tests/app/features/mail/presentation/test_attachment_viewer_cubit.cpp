// The image viewer's state holder: on-demand fetches one image ahead, failures with retry.
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Images whose attachment indexes (3, 5, 7, …) differ from their positions.
QList<Attachment> images(int count)
{
    QList<Attachment> list;
    for (int i = 0; i < count; ++i) {
        Attachment attachment;
        // Position 0 has index 3, position 1 has 5 and position 3 has 9. Code that mixed up the
        // two would ask for an index the expected lists don't hold.
        attachment.index = 3 + 2 * i;
        attachment.filename = QStringLiteral("foto%1.jpg").arg(i + 1);
        attachment.contentType = QStringLiteral("image/jpeg");
        list.append(attachment);
    }
    return list;
}

// Reads the fake's call log in the order the calls were made, repeats included, so a comparison
// checks both the order of fetches and that nothing was fetched twice.
QList<qint64> fetched(const FakeMailRepository &repo)
{
    QList<qint64> indexes;
    for (const FakeCall &call : repo.callsTo(QStringLiteral("attachment")))
        indexes.append(call.index);
    return indexes;
}

} // namespace

class AttachmentViewerCubitTest : public QObject
{
    Q_OBJECT

private slots:
    // Opened at position 1 of four, the cubit asks for index 5 and then 7. Index 3 waits until the
    // user goes back, and 9 is never reached here.
    void startFetchesTheShownImageAndTheNextOnly()
    {
        FakeMailRepository repo;
        AttachmentViewerCubit cubit(repo, QStringLiteral("INBOX"), images(4), 1, 42);
        awaitTask(cubit.start());
        QCOMPARE(fetched(repo), (QList<qint64>{5, 7}));
        QCOMPARE(repo.calls.first().folder, QStringLiteral("INBOX"));
        QCOMPARE(repo.calls.first().uid, 42);
        QCOMPARE(cubit.state().bytes.keys(), (QList<qint64>{5, 7}));
        // The state keys bytes by attachment index, not by position. With no onAttachment set, the
        // fake answers index 5 with "bytes-5".
        QCOMPARE(cubit.state().bytes.value(5), QByteArray("bytes-5"));

        awaitTask(cubit.previous()); // image 1 only: 2 is there already
        QCOMPARE(cubit.state().current, 0);
        QCOMPARE(fetched(repo), (QList<qint64>{5, 7, 3}));
        // Already at position 0, so going back again neither moves nor fetches: the log stays at
        // three calls.
        awaitTask(cubit.previous());
        QCOMPARE(cubit.state().current, 0);
        QCOMPARE(fetched(repo).size(), 3);
    }

    void theLastImageHasNoNext()
    {
        FakeMailRepository repo;
        AttachmentViewerCubit cubit(repo, QStringLiteral("INBOX"), images(3), 2, 42);
        awaitTask(cubit.start());
        QCOMPARE(fetched(repo), QList<qint64>{7});
        // The spy is made after start() has finished, so it counts only what next() emits. At the
        // end of the list that must be nothing, not even an unchanged state.
        QSignalSpy changed(&cubit, &CubitBase::changed);
        awaitTask(cubit.next());
        QCOMPARE(cubit.state().current, 2);
        QCOMPARE(changed.count(), 0);
    }

    void anImageInFlightIsFetchedOnceWhateverTheNavigation()
    {
        FakeMailRepository repo;
        // Held answers stay pending until releaseAll(), so the four calls below overlap. start()
        // asks for 3 and 5, next() wants 5 and 7 but asks only for 7, and the last two moves find
        // everything already in flight. The position goes 0, 1, 0, 1.
        repo.hold = true;
        AttachmentViewerCubit cubit(repo, QStringLiteral("INBOX"), images(3), 0, 42);
        auto start = cubit.start();
        auto next = cubit.next();
        auto back = cubit.previous();
        auto again = cubit.next();
        QCOMPARE(fetched(repo), (QList<qint64>{3, 5, 7}));
        QCOMPARE(cubit.state().current, 1);
        repo.releaseAll();
        // Each task is awaited while the cubit and the repository still exist; both are locals of
        // this test.
        awaitTask(std::move(start));
        awaitTask(std::move(next));
        awaitTask(std::move(back));
        awaitTask(std::move(again));
        QCOMPARE(cubit.state().bytes.size(), 3);
        QVERIFY(!cubit.inFlight(3) && !cubit.inFlight(5) && !cubit.inFlight(7));
    }

    void aFailedImageIsFetchedAgainOnlyByRetry()
    {
        FakeMailRepository repo;
        bool failing = true;
        // Captures by reference, so setting failing to false further down changes the answer for
        // index 5 without replacing the handler.
        repo.onAttachment = [&](const FakeCall &call) {
            if (failing && call.index == 5)
                throw Failure(QStringLiteral("Imagem indisponível."));
            return QByteArray("ok");
        };
        AttachmentViewerCubit cubit(repo, QStringLiteral("INBOX"), images(3), 1, 42);
        awaitTask(cubit.start());
        // A failure is kept per attachment index, beside the bytes, so one bad image leaves its
        // neighbour's result alone.
        QCOMPARE(cubit.state().errors.value(5), QStringLiteral("Imagem indisponível."));
        QCOMPARE(cubit.state().bytes.keys(), QList<qint64>{7}); // the others are unaffected

        awaitTask(cubit.previous());
        awaitTask(cubit.next());
        awaitTask(cubit.previous());
        awaitTask(cubit.next());
        // The moves go 1, 0, 1, 0, 1 and so come back to the failed image twice. The recorded
        // error is what stops a new fetch; count(5) counts the entries equal to 5, not the length
        // of the list.
        QCOMPARE(fetched(repo).count(5), 1);

        failing = false;
        // Holding the answer makes the moment between the retry and its result visible: the old
        // error must be gone as soon as retry() is called, before any bytes arrive.
        repo.hold = true;
        auto retry = cubit.retry();
        QVERIFY(!cubit.state().errors.contains(5));
        repo.releaseAll();
        awaitTask(std::move(retry));
        QCOMPARE(fetched(repo).count(5), 2);
        QCOMPARE(cubit.state().bytes.value(5), QByteArray("ok"));
        QVERIFY(cubit.state().errors.isEmpty());
    }

    void aPositionOutsideTheListIsClamped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        QTest::newRow("past the end") << 2 << 5 << 1;
        QTest::newRow("negative") << 2 << -1 << 0;
        QTest::newRow("no images") << 0 << 0 << 0;
    }
    void aPositionOutsideTheListIsClamped()
    {
        QFETCH(int, count);
        QFETCH(int, position);
        QFETCH(int, expected);
        FakeMailRepository repo;
        AttachmentViewerCubit cubit(repo, QStringLiteral("INBOX"), images(count), position, 42);
        awaitTask(cubit.start());
        // Nothing has failed here, so retry() must add no fetch, and with an empty list it must
        // cope with there being no current image.
        awaitTask(cubit.retry());
        QCOMPARE(cubit.state().current, expected);
        // One fetch for the shown image and one for the next if there is one. Two images clamped
        // to position 1 give min(2, 3) - 1 = 1; clamped to position 0 they give min(2, 2) - 0 = 2.
        QCOMPARE(fetched(repo).size(), count == 0 ? 0 : std::min(count, expected + 2) - expected);
    }

    void closedOrDeletedWhileFetchingPublishesNothing_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        // Makes four rows, closed or deleted crossed with succeeding or failing, since a late
        // answer and a late exception may take different paths through the cubit.
        for (bool deleteIt : {false, true})
            for (bool fails : {false, true})
                QTest::addRow("%s %s", deleteIt ? "deleted" : "closed", fails ? "failing" : "ok") << deleteIt << fails;
    }
    void closedOrDeletedWhileFetchingPublishesNothing()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        FakeMailRepository repo;
        // The return type is spelled out because a lambda that only throws would be deduced as
        // returning void, which doesn't fit a handler that returns bytes.
        if (fails)
            repo.onAttachment = [](const FakeCall &) -> QByteArray { throw Failure(QStringLiteral("x")); };
        repo.hold = true;
        // Held by pointer so that the test can destroy the cubit while its fetches are still
        // pending.
        auto cubit = std::make_unique<AttachmentViewerCubit>(repo, QStringLiteral("INBOX"), images(3), 0, 42);
        auto start = cubit->start();
        QCOMPARE(repo.heldCount(), 2);
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        // Comes after the close or the delete, so both answers reach a cubit that is closed or
        // gone. In the deleted rows the check is that the task still finishes; there is no state
        // left to read.
        repo.releaseAll();
        awaitTask(std::move(start));
        if (!deleteIt) {
            QCOMPARE(changed.count(), 0);
            QVERIFY(cubit->state().bytes.isEmpty() && cubit->state().errors.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(AttachmentViewerCubitTest)
#include "test_attachment_viewer_cubit.moc"
