/*
 * Drives ContactsCubit through direct searches and through debounced typing, and compares its
 * state: contacts, loading flag and error text. The fake repository holds each search open until
 * the test answers it, and a manual timer fires when told to, so the order of events is set by the
 * test. Tasks returned by search are kept and awaited after the answer, which also shows whether
 * an exception reaches the caller. One case uses the real timer, and the last ones close or delete
 * the cubit with a search still open.
 */
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "features/contacts/presentation/cubit/contacts_cubit.h"
#include "support/await_task.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

Contact contact(const QString &id, const QString &name)
{
    return Contact{id, name, {name.toLower() + "@x.com"}, QString()};
}

// The cubit is declared last because its initialiser uses the two members above; it is therefore
// also destroyed first. It owns the ManualTimer, while the test keeps the shared state to fire the
// timer and read its delay.
struct Fixture
{
    FakeContactsRepository repository;
    std::shared_ptr<ManualTimer::Shared> timer = std::make_shared<ManualTimer::Shared>();
    ContactsCubit cubit{repository, std::make_unique<ManualTimer>(timer)};
};

} // namespace

class ContactsCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void searchShowsLoadingThenTheAnswer()
    {
        Fixture f;
        // The answer is set before the call, so the search can run to its end inside awaitTask.
        f.repository.calls.preset(QList<Contact>{contact("1", "Ana")});
        awaitTask(f.cubit.search(QString()));
        QCOMPARE(f.repository.calls.labels, QStringList{"|20"}); // empty query, default limit
        QCOMPARE(f.cubit.state(), (ContactsState{{contact("1", "Ana")}, false, std::nullopt}));

        // While the next search runs, the previous list stays under the progress bar.
        QCoro::Task<void> task = f.cubit.search(QStringLiteral("bo"));
        QCOMPARE(f.cubit.state(), (ContactsState{{contact("1", "Ana")}, true, std::nullopt}));
        // A failure clears the earlier list and puts its own message into the state; the task
        // itself ends normally.
        f.repository.calls.answer(Failure(QStringLiteral("Sem conexão com o servidor.")));
        awaitTask(std::move(task));
        QCOMPARE(f.cubit.state(),
                 (ContactsState{{}, false, QStringLiteral("Sem conexão com o servidor.")}));
    }

    void aMalformedAnswerEndsLoadingWithAnError()
    {
        Fixture f;
        QCoro::Task<void> task = f.cubit.search(QStringLiteral("ana"));
        QVERIFY(f.cubit.state().loading);
        f.repository.calls.answer(std::make_exception_ptr(ProtocolError(QStringLiteral("no list"))));
        // A malformed answer does both: the state leaves loading with a general text, and the
        // exception still reaches whoever awaits the task.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(std::move(task)));
        QCOMPARE(f.cubit.state(),
                 (ContactsState{{}, false, QStringLiteral("Resposta inválida do servidor.")}));

        // Through the debounced path the error is logged by `detach`, not thrown at the loop.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ContactsCubit.search")));
        f.cubit.queryChanged(QStringLiteral("bob"));
        ManualTimer::elapse(*f.timer);
        QVERIFY(f.cubit.state().loading);
        // No task is held on this path. The state can be checked on the next line because the
        // answer resumes the waiting search at once.
        f.repository.calls.answer(std::make_exception_ptr(ProtocolError(QStringLiteral("no list"))));
        QCOMPARE(f.cubit.state().loading, false);
        QCOMPARE(f.cubit.state().error, QStringLiteral("Resposta inválida do servidor."));
    }

    void typingQuicklySendsOneRequestAfterThePause()
    {
        Fixture f;
        f.cubit.queryChanged(QStringLiteral("a"));
        f.cubit.queryChanged(QStringLiteral("an"));
        f.cubit.queryChanged(QStringLiteral("ana"));
        // Nothing is sent while the pause lasts; the state of the timer is the sole effect of
        // typing so far.
        QCOMPARE(f.repository.calls.labels, QStringList());
        QCOMPARE(f.timer->delay, std::chrono::milliseconds(300));
        QCOMPARE(f.timer->starts, 3); // each keystroke restarts the wait
        ManualTimer::elapse(*f.timer);
        QCOMPARE(f.repository.calls.labels, QStringList{"ana|20"});
        f.repository.calls.answer(QList<Contact>{contact("1", "Ana")});
        QCOMPARE(f.cubit.state().contacts, QList<Contact>{contact("1", "Ana")});
    }

    // A late answer must be ignored whether it brings a list or a failure, because the newer
    // search has already set the state.
    void anOvertakenAnswerIsDropped_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("older succeeds late") << false;
        QTest::newRow("older fails late") << true;
    }
    void anOvertakenAnswerIsDropped()
    {
        QFETCH(bool, olderFails);
        Fixture f;
        QCoro::Task<void> older = f.cubit.search(QStringLiteral("an"));
        QCoro::Task<void> newer = f.cubit.search(QStringLiteral("ana"));
        // Index 1 picks the second open call, the newer search. The older one remains and is
        // answered below without an index.
        f.repository.calls.answer(QList<Contact>{contact("2", "Ana")}, 1);
        // Created after the newer answer, so it counts just the changes caused by the late one.
        QSignalSpy changed(&f.cubit, &CubitBase::changed);
        if (olderFails)
            f.repository.calls.answer(Failure(QStringLiteral("x")));
        else
            f.repository.calls.answer(QList<Contact>{contact("1", "Anabela")});
        // Must end without throwing even when the older search failed.
        awaitTask(std::move(older));
        awaitTask(std::move(newer));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.cubit.state(), (ContactsState{{contact("2", "Ana")}, false, std::nullopt}));
    }

    // Closing stops a search still waiting for its pause, and typing after the close starts none.
    void closeCancelsThePendingSearch()
    {
        Fixture f;
        f.cubit.queryChanged(QStringLiteral("ana"));
        f.cubit.close();
        ManualTimer::elapse(*f.timer);
        QCOMPARE(f.repository.calls.labels, QStringList());
        f.cubit.queryChanged(QStringLiteral("bob"));
        ManualTimer::elapse(*f.timer);
        QCOMPARE(f.repository.calls.labels, QStringList());
    }

    void realTimerDebounces()
    {
        // The real timer on the event loop: one request for a burst, none before the pause.
        FakeContactsRepository repository;
        // Without a timer argument the cubit uses its real one.
        ContactsCubit cubit(repository);
        cubit.queryChanged(QStringLiteral("a"));
        cubit.queryChanged(QStringLiteral("ab"));
        QCOMPARE(repository.calls.labels, QStringList());
        // Runs the event loop until the pause is over. A request for "a" would show up as an extra
        // label.
        QTRY_COMPARE(repository.calls.labels, QStringList{"ab|20"});
        // Ends the open search before the cubit and the repository are destroyed.
        repository.calls.answer(QList<Contact>{});
    }

    void closedOrDeletedWhileSearching_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("fails");
        QTest::newRow("closed, answer") << false << false;
        QTest::newRow("closed, failure") << false << true;
        QTest::newRow("deleted, answer") << true << false;
        QTest::newRow("deleted, failure") << true << true;
    }
    void closedOrDeletedWhileSearching()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, fails);
        FakeContactsRepository repository;
        // Created with new because half of the rows delete it in the middle of the search.
        auto *cubit = new ContactsCubit(repository);
        QCoro::Task<void> task = cubit->search(QStringLiteral("ana"));
        // Taken with the search under way, so a closed cubit is expected to stay exactly like this
        // when the answer comes.
        const ContactsState before = cubit->state();
        QSignalSpy changed(cubit, &CubitBase::changed);
        if (deleteIt)
            delete cubit;
        else
            cubit->close();
        if (fails)
            repository.calls.answer(Failure(QStringLiteral("x")));
        else
            repository.calls.answer(QList<Contact>{contact("1", "Ana")});
        // The coroutine outlives the cubit in the delete rows, so it must resume and end without
        // touching it. A late failure must not be thrown here either.
        awaitTask(std::move(task));
        // After a delete there is no state left to compare; finishing the task was the check.
        if (!deleteIt) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(cubit->state(), before);
            delete cubit;
        }
    }
};

QTEST_GUILESS_MAIN(ContactsCubitTest)
#include "test_contacts_cubit.moc"
