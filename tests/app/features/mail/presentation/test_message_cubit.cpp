// The open message's state holder: loading, images, trusting a sender, downloads and notices.
#include "features/mail/presentation/cubit/message_cubit.h"
#include "fake_mail_repository.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Records what it was asked to save; answers with a path, an empty path or a failure.
class FakeSaver : public FileSaver
{
public:
    // Matches the filename in pdf(), so a test that leaves it alone gets a plausible saved path.
    QString path = QStringLiteral("/tmp/Downloads/nota.pdf");
    // When set, save() throws after it has recorded the request, so saved also lists the attempts
    // that failed.
    std::optional<QString> failure;
    QList<std::pair<QString, QByteArray>> saved;

    // The co_return makes this a coroutine, so the throw is stored in the task and comes out where
    // the task is awaited, not at the call. Name and bytes are taken by value and so live in the
    // coroutine frame.
    QCoro::Task<QString> save(QString filename, QByteArray bytes) override
    {
        saved.append({filename, bytes});
        if (failure)
            throw Failure(*failure);
        co_return QString(path); // a plain `co_return path` would move the member out
    }
};

// Index 2 is what the download test expects in the recorded fetch and in the fetched content,
// "bytes-2".
Attachment pdf()
{
    Attachment attachment;
    attachment.index = 2;
    attachment.filename = QStringLiteral("nota.pdf");
    attachment.contentType = QStringLiteral("application/pdf");
    return attachment;
}

} // namespace

// Each test builds its own repository, saver and cubit, so no calls or notices carry over. With
// repo.hold set, a request stays pending until releaseAll(), which lets a test look at the state,
// or destroy objects, in the middle of an operation; awaitTask() then runs the operation to its
// end.
class MessageCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void loadShowsTheMessageOrTheFailure()
    {
        FakeMailRepository repo;
        FakeSaver saver;
        MessageCubit cubit(repo, saver, QStringLiteral("INBOX"), 42);
        repo.hold = true;
        auto load = cubit.load();
        // A load that is still waiting leaves the state equal to a default one: no message, no
        // error and no notice.
        QCOMPARE(cubit.state(), MessageState{});
        // Set after the request started and before it is released, so the test relies on the fake
        // choosing its answer on release. The return type is spelled out because a lambda that
        // only throws would be deduced as void.
        repo.onMessage = [](const FakeCall &) -> Message { throw Failure(QStringLiteral("Não achei.")); };
        repo.releaseAll();
        awaitTask(std::move(load));
        QCOMPARE(cubit.state(), (MessageState{std::nullopt, QStringLiteral("Não achei."), std::nullopt}));

        repo.hold = false;
        // Echoes the request into the message, so the checks on the state also prove what the
        // cubit asked for.
        repo.onMessage = [](const FakeCall &call) {
            Message message;
            message.uid = call.uid;
            message.folder = call.folder;
            message.imagesShown = call.images;
            return message;
        };
        awaitTask(cubit.load());
        // A successful load must clear the error left by the failed one.
        QVERIFY(!cubit.state().error);
        QCOMPARE(cubit.state().message->uid, 42);
        QCOMPARE(repo.calls.last().folder, QStringLiteral("INBOX"));
        QVERIFY(!repo.calls.last().images);
    }

    void showingImagesKeepsTheMessageUntilTheNewCopyArrives()
    {
        FakeMailRepository repo;
        FakeSaver saver;
        MessageCubit cubit(repo, saver, QStringLiteral("INBOX"), 42);
        awaitTask(cubit.load());
        repo.hold = true;
        auto show = cubit.showImages();
        QVERIFY(cubit.state().message);
        // The request with images is still held here, so this is the copy from the first load.
        QVERIFY(!cubit.state().message->imagesShown);
        QVERIFY(repo.calls.last().images);
        repo.releaseAll();
        awaitTask(std::move(show));
        QVERIFY(cubit.state().message->imagesShown);
    }

    void trustingASenderReloadsWithImagesOrNotifies()
    {
        FakeMailRepository repo;
        FakeSaver saver;
        MessageCubit cubit(repo, saver, QStringLiteral("INBOX"), 42);
        awaitTask(cubit.load());
        awaitTask(cubit.trustSender(QStringLiteral("ana@x.com")));
        // Call 0 was the load; trusting adds call 1, trustImages, and then call 2, the reload with
        // images.
        QCOMPARE(repo.calls.at(1).op, QStringLiteral("trustImages"));
        QCOMPARE(repo.calls.at(1).sender, QStringLiteral("ana@x.com"));
        QVERIFY(repo.calls.at(2).images);
        QVERIFY(cubit.state().message->imagesShown);

        repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Sem permissão.")); };
        // A copy, because the state is compared with it after the second attempt.
        const Message shown = *cubit.state().message;
        awaitTask(cubit.trustSender(QStringLiteral("ana@x.com")));
        QCOMPARE(cubit.state().message, shown);
        QCOMPARE(cubit.state().notice->text, QStringLiteral("Sem permissão."));
        QVERIFY(!cubit.state().notice->path);
        // Three calls from the successful part plus the refused trustImages make four.
        QCOMPARE(repo.calls.size(), 4); // no reload after the failure
    }

    void downloadsEndInNoticesThatRepeat_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("fetchFails");
        QTest::addColumn<QString>("text");
        QTest::newRow("saved") << "/tmp/Downloads/nota.pdf" << QString() << false << "Salvo em /tmp/Downloads/nota.pdf";
        // An empty path from the saver is no failure: the notice says the download is under way
        // and carries no path to open.
        QTest::newRow("no path known") << QString() << QString() << false << "Baixando nota.pdf";
        QTest::newRow("save fails") << QString() << "Não foi possível salvar." << false << "Não foi possível salvar.";
        QTest::newRow("fetch fails") << QString() << QString() << true << "Anexo sumiu.";
    }
    void downloadsEndInNoticesThatRepeat()
    {
        QFETCH(QString, path);
        QFETCH(QString, failure);
        QFETCH(bool, fetchFails);
        QFETCH(QString, text);
        FakeMailRepository repo;
        FakeSaver saver;
        saver.path = path;
        // The table writes "no failure" as an empty string; the optional must then stay unset, or
        // save() would throw with a blank text.
        if (!failure.isEmpty())
            saver.failure = failure;
        if (fetchFails)
            repo.onAttachment = [](const FakeCall &) -> QByteArray { throw Failure(QStringLiteral("Anexo sumiu.")); };
        MessageCubit cubit(repo, saver, QStringLiteral("INBOX"), 42);
        awaitTask(cubit.load());
        // Created after the load, so the count covers just the two downloads.
        QSignalSpy changed(&cubit, &CubitBase::changed);

        awaitTask(cubit.download(pdf()));
        const Notice first = *cubit.state().notice;
        QCOMPARE(first.text, text);
        // True for the "saved" row alone; in the other three the path is empty.
        QCOMPARE(first.path.has_value(), !path.isEmpty() && failure.isEmpty() && !fetchFails);
        QVERIFY(cubit.state().message);
        awaitTask(cubit.download(pdf()));
        QCOMPARE(cubit.state().notice->text, text);
        // The new id is what tells the second notice from the first when their texts are equal.
        QVERIFY(cubit.state().notice->id != first.id);
        QCOMPARE(changed.count(), 2); // the same text is shown a second time

        const FakeCall fetch = repo.callsTo(QStringLiteral("attachment")).first();
        QCOMPARE(fetch.folder, QStringLiteral("INBOX"));
        QCOMPARE(fetch.uid, 42);
        QCOMPARE(fetch.index, 2);
        // When the fetch fails the saver is not reached, and first() on its empty list would be
        // invalid.
        if (!fetchFails) {
            QCOMPARE(saver.saved.first().first, QStringLiteral("nota.pdf"));
            QCOMPARE(saver.saved.first().second, QByteArray("bytes-2"));
        }
    }

    void saverGoneDuringTheFetchIsNotTouched()
    {
        // The program's services go (signed out, started again hidden) while the bytes come.
        FakeMailRepository repo;
        // Shared with the saver, so the count can still be read once the saver is destroyed.
        auto saved = std::make_shared<int>(0);
        struct CountingSaver : FileSaver
        {
            std::shared_ptr<int> count;
            QCoro::Task<QString> save(QString, QByteArray) override
            {
                ++*count;
                co_return QString();
            }
        };
        auto saver = std::make_unique<CountingSaver>();
        saver->count = saved;
        auto cubit = std::make_unique<MessageCubit>(repo, *saver, QStringLiteral("INBOX"), 42);
        awaitTask(cubit->load());
        repo.hold = true;
        // The test owns the task, so the coroutine stays suspended in the fetch while the cubit
        // and the saver are destroyed below.
        QCoro::Task<void> task = cubit->download(pdf());
        cubit.reset(); // the view went first, as it does
        saver.reset();
        // The download resumes only now, with both objects gone; it has to notice that before
        // using either.
        repo.releaseAll();
        awaitTask(std::move(task));
        QCOMPARE(*saved, 0);
    }

    void closedOrDeletedWhileARequestRunsPublishesNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        // Four operations, two ways to end and two outcomes give 16 rows, such as "load deleted
        // failing".
        for (const char *operation : {"load", "showImages", "trustSender", "download"})
            for (bool deleteIt : {false, true})
                for (bool fails : {false, true})
                    QTest::addRow("%s %s %s", operation, deleteIt ? "deleted" : "closed", fails ? "failing" : "ok")
                        << QString::fromLatin1(operation) << deleteIt << fails;
    }
    void closedOrDeletedWhileARequestRunsPublishesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        FakeMailRepository repo;
        FakeSaver saver;
        auto cubit = std::make_unique<MessageCubit>(repo, saver, QStringLiteral("INBOX"), 42);
        // Runs before the failing handlers are installed, so the failing rows start with a loaded
        // message too.
        awaitTask(cubit->load());
        if (fails) {
            repo.onMessage = [](const FakeCall &) -> Message { throw Failure(QStringLiteral("x")); };
            repo.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("x")); };
            repo.onAttachment = [](const FakeCall &) -> QByteArray { throw Failure(QStringLiteral("x")); };
        }
        repo.hold = true;
        // A plain lambda, not a coroutine: it is called at once and returns the cubit's own task,
        // so its reference captures are not used after it ends.
        QCoro::Task<void> task = [&]() {
            if (operation == QLatin1String("load"))
                return cubit->load();
            if (operation == QLatin1String("showImages"))
                return cubit->showImages();
            if (operation == QLatin1String("trustSender"))
                return cubit->trustSender(QStringLiteral("ana@x.com"));
            return cubit->download(pdf());
        }();
        QSignalSpy changed(cubit.get(), &CubitBase::changed);
        if (deleteIt)
            cubit.reset();
        else
            cubit->close();
        // Taken after the close or delete and before the release, so a follow-up request made on
        // resuming would raise the count.
        const int requests = repo.calls.size();
        repo.releaseAll();
        awaitTask(std::move(task));
        QCOMPARE(repo.calls.size(), requests); // trusting never goes on to reload
        if (!deleteIt)
            QCOMPARE(changed.count(), 0);
    }
};

// No GUI application is needed, as the cubit is tested without widgets. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MessageCubitTest)
#include "test_message_cubit.moc"
