/*
 * Checks how AccountsCubit turns repository answers and user choices into its state: the account,
 * the open space and mailbox, and the ready and unauthorized flags. Fixture joins the cubit to the
 * two fakes. A test either presets an answer, so the request ends without waiting, or starts a
 * task, acts while it is open and then answers it. The fake preferences show which mailbox choices
 * were stored. Whole states are often compared, so a field that changes by accident is caught as
 * well.
 */
#include "app/features/accounts/presentation/fakes_accounts.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// No space in account() holds this address, so when a state shows it, the mailbox came from the
// sign-in and not from a space.
const QString kMe = QStringLiteral("me@ostrel.com");

LinkedMailbox box(const QString &email, bool primary = false)
{
    return LinkedMailbox{email, primary, QString()};
}

Space space(const QString &id, QList<LinkedMailbox> mailboxes)
{
    Space s;
    s.id = id;
    s.name = id;
    s.mailboxes = std::move(mailboxes);
    return s;
}

// s1 lists a non-primary mailbox before its primary one; s3 is empty.
OstrelAccount account()
{
    // s1 and s2 each have a primary mailbox of their own, so a preferred mailbox has to be looked
    // up within a space, not across the account.
    return OstrelAccount{kMe,
                         {space("s1", {box("a@x.com"), box("b@x.com", true)}),
                          space("s2", {box("c@x.com", true)}), space("s3", {})}};
}

// The account with one mailbox moved from wherever it is to `spaceId` (appended).
OstrelAccount withMoved(OstrelAccount base, const QString &email, const QString &spaceId)
{
    // `base` is a copy, so the caller's account is untouched. An address found nowhere is simply
    // added, which is how a linked mailbox is made below; an unknown `spaceId` drops the mailbox.
    // The appended box is never primary, even if it was before.
    for (Space &s : base.spaces)
        s.mailboxes.removeIf([&](const LinkedMailbox &m) { return m.email == email; });
    for (Space &s : base.spaces) {
        if (s.id == spaceId)
            s.mailboxes.append(box(email));
    }
    return base;
}

OstrelAccount without(OstrelAccount base, const QString &email)
{
    for (Space &s : base.spaces)
        s.mailboxes.removeIf([&](const LinkedMailbox &m) { return m.email == email; });
    return base;
}

// The fakes come before the cubit because it is constructed from references to them, and so that
// they are destroyed after it.
struct Fixture
{
    FakeAccountsRepository repository;
    FakePreferences preferences;
    AccountsCubit cubit{repository, preferences, kMe};

    // Loads `loaded` with `last` stored.
    void load(const OstrelAccount &loaded, std::optional<QString> last = std::nullopt)
    {
        // Set directly rather than through setLastMailbox, so `lastWrites` stays empty and later
        // shows nothing but the cubit's own writes.
        preferences.last = std::move(last);
        repository.calls.preset(loaded);
        awaitTask(cubit.load());
    }
};

} // namespace

class AccountsCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void loadChoosesTheOpenMailbox_data()
    {
        QTest::addColumn<OstrelAccount>("loaded");
        QTest::addColumn<std::optional<QString>>("last");
        QTest::addColumn<std::optional<QString>>("space");
        QTest::addColumn<std::optional<QString>>("mailbox");
        using O = std::optional<QString>;
        QTest::newRow("stored mailbox held") << account() << O("c@x.com") << O("s2") << O("c@x.com");
        // With nothing usable stored, the first space opens but the mailbox is the signed-in
        // address, although s1 does not hold it.
        QTest::newRow("stored mailbox gone") << account() << O("gone@x.com") << O("s1") << O(kMe);
        QTest::newRow("nothing stored") << account() << O() << O("s1") << O(kMe);
        // With no space to search, the stored address is not trusted either: no space is open and
        // the signed-in address stands.
        QTest::newRow("no spaces") << OstrelAccount{kMe, {}} << O("c@x.com") << O() << O(kMe);
    }
    void loadChoosesTheOpenMailbox()
    {
        QFETCH(OstrelAccount, loaded);
        QFETCH(std::optional<QString>, last);
        QFETCH(std::optional<QString>, space);
        QFETCH(std::optional<QString>, mailbox);
        Fixture f;
        f.load(loaded, last);
        const AccountsState &state = f.cubit.state();
        QCOMPARE(state.account, std::optional<OstrelAccount>(loaded));
        QCOMPARE(state.spaceId, space);
        QCOMPARE(state.mailbox, mailbox);
        QVERIFY(state.ready);
        QVERIFY(!state.unauthorized);
        QCOMPARE(f.preferences.lastWrites, QStringList()); // load never writes
    }

    void loadFailure_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("401") << true;
        QTest::newRow("other") << false;
    }
    void loadFailure()
    {
        QFETCH(bool, unauthorized);
        Fixture f;
        f.repository.calls.preset(Failure(QStringLiteral("x"), unauthorized));
        awaitTask(f.cubit.load());
        // Starts from the initial state and changes the two flags alone, so the comparison also
        // proves that a failed load leaves the rest as it was.
        AccountsState expected = AccountsState::initial(kMe);
        // Ready means the load has ended, not that it succeeded.
        expected.ready = true;
        expected.unauthorized = unauthorized;
        QCOMPARE(f.cubit.state(), expected);
        // Without an account the signed-in address is the one sender.
        QCOMPARE(f.cubit.state().spaceMailboxes(), QList<LinkedMailbox>{box(kMe, true)});
    }

    void selectSpaceOpensThePreferredMailbox()
    {
        Fixture f;
        f.load(account(), QStringLiteral("c@x.com"));
        f.cubit.selectSpace(QStringLiteral("s1"));
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>("s1"));
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>("b@x.com")); // primary, not first
        QCOMPARE(f.cubit.state().spaceMailboxes(), account().spaces[0].mailboxes);
        QCOMPARE(f.preferences.lastWrites, QStringList{"b@x.com"});

        f.cubit.selectSpace(QStringLiteral("s3")); // empty: no mailbox, nothing stored
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>("s3"));
        QCOMPARE(f.cubit.state().mailbox, std::nullopt);
        QCOMPARE(f.preferences.lastWrites, QStringList{"b@x.com"});

        // Attached after the real changes, so it counts just the two calls below. Choosing the
        // space already open and choosing an unknown id must both do nothing: no signal and no
        // write.
        QSignalSpy changed(&f.cubit, &CubitBase::changed);
        f.cubit.selectSpace(QStringLiteral("s3"));
        f.cubit.selectSpace(QStringLiteral("nope"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.preferences.lastWrites.size(), 1);
    }

    void selectMailbox()
    {
        Fixture f;
        // A failed load leaves the cubit without an account and with the signed-in address open,
        // which is the state the first half of this test needs.
        f.repository.calls.preset(Failure(QStringLiteral("x")));
        awaitTask(f.cubit.load());
        QSignalSpy changed(&f.cubit, &CubitBase::changed);
        f.cubit.selectMailbox(kMe); // the open one: nothing
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.preferences.lastWrites, QStringList());
        // Without an account no space holds it: the space stays, the choice is stored.
        f.cubit.selectMailbox(QStringLiteral("z@x.com"));
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>("z@x.com"));
        QCOMPARE(f.cubit.state().spaceId, std::nullopt);
        QCOMPARE(f.preferences.lastWrites, QStringList{"z@x.com"});

        Fixture g;
        g.load(account());
        g.cubit.selectMailbox(QStringLiteral("c@x.com"));
        QCOMPARE(g.cubit.state().spaceId, std::optional<QString>("s2"));
        QCOMPARE(g.cubit.state().mailbox, std::optional<QString>("c@x.com"));
    }

    // Whatever changes the open mailbox at the user's request asks the leave guard first when it
    // says so, and changes it only when the answer is to leave; a link adopts the account
    // either way.
    void openMailboxChangesAskTheLeaveGuard_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("mustAsk");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QString>("mailbox");
        for (const bool leave : {false, true}) {
            const char *answer = leave ? ", left" : ", kept";
            QTest::addRow("select mailbox%s", answer) << "mailbox" << true << leave << (leave ? "c@x.com" : "a@x.com");
            QTest::addRow("select space%s", answer) << "space" << true << leave << (leave ? "c@x.com" : "a@x.com");
            QTest::addRow("link%s", answer) << "link" << true << leave << (leave ? "new@x.com" : "a@x.com");
        }
        // The guard sees nothing to ask about, so the move goes ahead. `leave` is false here to
        // show that the second function is not consulted.
        QTest::newRow("link, nothing to ask") << "link" << false << false << "new@x.com";
    }
    void openMailboxChangesAskTheLeaveGuard()
    {
        QFETCH(QString, change);
        QFETCH(bool, mustAsk);
        QFETCH(bool, leave);
        QFETCH(QString, mailbox);
        Fixture f;
        f.load(account(), QStringLiteral("a@x.com"));
        int asked = 0;
        // The guard has two parts: a plain check whether asking is needed, and a coroutine that
        // asks and gives true to leave. `asked` counts runs of the second part.
        f.cubit.setLeaveGuard({[mustAsk] { return mustAsk; },
                               [&asked, leave]() -> QCoro::Task<bool> {
                                   ++asked;
                                   co_return leave;
                               }});
        const OstrelAccount linked = withMoved(account(), QStringLiteral("new@x.com"), QStringLiteral("s2"));
        if (change == "mailbox") {
            f.cubit.selectMailbox(QStringLiteral("c@x.com"));
        } else if (change == "space") {
            f.cubit.selectSpace(QStringLiteral("s2"));
        } else {
            QCoro::Task<std::optional<QString>> task = f.cubit.linkMailbox(QStringLiteral(" New@X.com "), "pw", "s2", "");
            f.repository.calls.answer(linked);
            // An empty result means no error. It is empty even when the user chose to stay,
            // because the link itself succeeded.
            QCOMPARE(awaitTask(std::move(task)), std::nullopt);
            QCOMPARE(f.cubit.state().account, std::optional<OstrelAccount>(linked));
        }
        // selectMailbox and selectSpace give no task to await, so the event loop runs briefly to
        // let the guard's coroutine finish.
        QTest::qWait(20);
        QCOMPARE(asked, mustAsk ? 1 : 0);
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>(mailbox));
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>(mailbox == "a@x.com" ? "s1" : "s2"));
    }

    void applyEachKindOfChange_data()
    {
        QTest::addColumn<QString>("open");      // mailbox selected before the change
        QTest::addColumn<QString>("change");
        QTest::addColumn<OstrelAccount>("answer");
        QTest::addColumn<std::optional<QString>>("space");
        QTest::addColumn<std::optional<QString>>("mailbox");
        QTest::addColumn<QStringList>("written"); // preference writes caused by the change
        using O = std::optional<QString>;
        OstrelAccount linked = account();
        linked.spaces[1].mailboxes.append(box("new@x.com"));
        QTest::newRow("link opens the new mailbox")
            << "a@x.com" << "link" << linked << O("s2") << O("new@x.com") << QStringList{"new@x.com"};
        // A new address missing from the answer leaves the open space on its preferred mailbox.
        QTest::newRow("link not in the answer") << "a@x.com" << "link" << account() << O("s1")
                                                << O("b@x.com") << QStringList{"b@x.com"};
        QTest::newRow("unlink the open mailbox")
            << "a@x.com" << "unlink a" << without(account(), "a@x.com") << O("s1") << O("b@x.com")
            << QStringList{"b@x.com"};
        // s2 is now empty but stays open. There is no mailbox to fall back on, so nothing is
        // written.
        QTest::newRow("unlink the last of a space") << "c@x.com" << "unlink c"
                                                    << without(account(), "c@x.com") << O("s2")
                                                    << O() << QStringList();
        // The mailbox stays open and the space follows it to s2. The address is the same as
        // before, so it is not stored again.
        QTest::newRow("move the open mailbox")
            << "a@x.com" << "move a" << withMoved(account(), "a@x.com", "s2") << O("s2")
            << O("a@x.com") << QStringList();
        QTest::newRow("unlink another") << "a@x.com" << "unlink c" << without(account(), "c@x.com")
                                        << O("s1") << O("a@x.com") << QStringList();
        QTest::newRow("move another") << "a@x.com" << "move c" << withMoved(account(), "c@x.com", "s3")
                                      << O("s1") << O("a@x.com") << QStringList();
        QTest::newRow("password") << "a@x.com" << "password" << account() << O("s1") << O("a@x.com")
                                  << QStringList();
        OstrelAccount created = account();
        created.spaces.append(space("s4", {}));
        QTest::newRow("create space") << "a@x.com" << "create" << created << O("s1") << O("a@x.com")
                                      << QStringList();
        QTest::newRow("edit space") << "a@x.com" << "edit" << account() << O("s1") << O("a@x.com")
                                    << QStringList();
        QTest::newRow("notify") << "a@x.com" << "notify" << account() << O("s1") << O("a@x.com")
                                << QStringList();
        OstrelAccount deleted = account();
        // Removes s3, the space open in this row. With it gone, the first space opens on its
        // primary mailbox, and that choice is stored.
        deleted.spaces.removeLast();
        QTest::newRow("delete the open space") << "s3" << "delete" << deleted << O("s1")
                                               << O("b@x.com") << QStringList{"b@x.com"};
    }
    void applyEachKindOfChange()
    {
        QFETCH(QString, open);
        QFETCH(QString, change);
        QFETCH(OstrelAccount, answer);
        QFETCH(std::optional<QString>, space);
        QFETCH(std::optional<QString>, mailbox);
        QFETCH(QStringList, written);
        Fixture f;
        f.load(account());
        // `open` holds either an address or a space id, told apart by the '@'. The delete row
        // needs a space, because s3 has no mailbox to select.
        if (open.contains('@'))
            f.cubit.selectMailbox(open);
        else
            f.cubit.selectSpace(open);
        // The selection above may itself have stored a mailbox. Counting the writes here lets the
        // check below take just those the change caused.
        const int writesBefore = f.preferences.lastWrites.size();

        QCoro::Task<std::optional<QString>> task = [&]() {
            if (change == "link")
                return f.cubit.linkMailbox("  New@X.com ", "pw", "s2", "gmail");
            if (change.startsWith("unlink"))
                return f.cubit.unlinkMailbox(change.endsWith('a') ? "a@x.com" : "c@x.com");
            if (change.startsWith("move"))
                return f.cubit.moveMailbox(change.endsWith('a') ? "a@x.com" : "c@x.com", "s2");
            if (change == "password")
                return f.cubit.updateMailboxPassword("a@x.com", "pw");
            if (change == "create")
                return f.cubit.createSpace("Novo", "#112233", "work");
            if (change == "edit")
                return f.cubit.updateSpace("s1", "#112233", "work", "Outro");
            if (change == "notify")
                return f.cubit.setNotify("s1", NotifySettings{});
            return f.cubit.deleteSpace("s3");
        }();
        // Nothing changes before the service has answered.
        const AccountsState before = f.cubit.state();
        // The load used a preset answer and never joined the open calls, so the one call waiting
        // is the change itself.
        QCOMPARE(f.repository.calls.open(), 1);
        f.repository.calls.answer(answer);
        QCOMPARE(awaitTask(std::move(task)), std::nullopt);
        QCOMPARE(f.cubit.state().account, std::optional<OstrelAccount>(answer));
        QCOMPARE(f.cubit.state().spaceId, space);
        QCOMPARE(f.cubit.state().mailbox, mailbox);
        QCOMPARE(f.preferences.lastWrites.mid(writesBefore), written);
        // `before` was copied while the call was open, so it must still hold the account as
        // loaded.
        QVERIFY(before.account == std::optional<OstrelAccount>(account()));
    }

    void valuesReachTheRepositoryAsGiven()
    {
        Fixture f;
        f.load(account());
        // The spaces and capitals must arrive unchanged: the cubit tidies the address for its own
        // matching, not for the repository.
        QCoro::Task<std::optional<QString>> link = f.cubit.linkMailbox(" A@X.com ", "pw", "s2", "gmail");
        QCoro::Task<std::optional<QString>> edit = f.cubit.updateSpace("s1", "#112233", "work", "Outro");
        // mid(1) skips the "me" label left by the load. The cubit takes id, color, icon, name,
        // whereas the repository takes id, name, color, icon, so the second label shows that the
        // values were put in the right places.
        QCOMPARE(f.repository.calls.labels.mid(1),
                 (QStringList{"linkMailbox| A@X.com |pw|gmail|s2",
                              "updateSpace|s1|Outro|#112233|work"}));
        // An answered call leaves the queue, so the same line twice ends the link first and then
        // the edit.
        f.repository.calls.answer(account());
        f.repository.calls.answer(account());
        awaitTask(std::move(link));
        awaitTask(std::move(edit));
    }

    void changeFailure_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("401") << true;
        QTest::newRow("other") << false;
    }
    void changeFailure()
    {
        QFETCH(bool, unauthorized);
        Fixture f;
        f.load(account(), QStringLiteral("c@x.com"));
        const AccountsState before = f.cubit.state();
        f.repository.calls.preset(Failure(QStringLiteral("Senha incorreta."), unauthorized));
        // A Failure does not come out as an exception: its message is the task's result, where
        // success gives an empty one.
        QCOMPARE(awaitTask(f.cubit.moveMailbox("c@x.com", "s1")),
                 std::optional<QString>("Senha incorreta."));
        // The flag for a refused sign-in is the one field a failed change may touch; account,
        // space and mailbox stay.
        AccountsState expected = before;
        expected.unauthorized = unauthorized;
        QCOMPARE(f.cubit.state(), expected);
    }

    void protocolErrorEndsTheChangeAndLeavesTheState()
    {
        Fixture f;
        f.load(account());
        const AccountsState before = f.cubit.state();
        QCoro::Task<std::optional<QString>> task = f.cubit.deleteSpace("s3");
        // The fake rethrows this inside the cubit's request. Unlike a Failure, it is not turned
        // into a message: it is kept in the task and comes out when the task is awaited.
        f.repository.calls.answer(std::make_exception_ptr(ProtocolError(QStringLiteral("bad"))));
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(std::move(task)));
        QCOMPARE(f.cubit.state(), before);
    }

    void twoChangesAnsweredInReverseOrder()
    {
        Fixture f;
        f.load(account());
        const OstrelAccount first = withMoved(account(), "c@x.com", "s1");
        const OstrelAccount second = withMoved(account(), "c@x.com", "s3");
        QCoro::Task<std::optional<QString>> one = f.cubit.moveMailbox("c@x.com", "s1");
        QCoro::Task<std::optional<QString>> two = f.cubit.moveMailbox("c@x.com", "s3");
        // Index 1 is the newer of the two open calls. Once it is answered, the older one is still
        // at index 0.
        f.repository.calls.answer(second, 1);
        // Checked before either task is awaited: answering resumes the cubit inside answer(), so
        // the account is already in place.
        QCOMPARE(f.cubit.state().account, std::optional<OstrelAccount>(second));
        f.repository.calls.answer(first, 0);
        awaitTask(std::move(one));
        awaitTask(std::move(two));
        // The answer that arrived last wins.
        QCOMPARE(f.cubit.state().account, std::optional<OstrelAccount>(first));
    }

    void selectionMadeDuringAChangeSurvives()
    {
        Fixture f;
        f.load(account());
        QCoro::Task<std::optional<QString>> task = f.cubit.updateMailboxPassword("a@x.com", "pw");
        // Made while the password request is open. The answer must be applied to the state as it
        // is on arrival; a selection remembered from the start of the request would bring back the
        // old mailbox.
        f.cubit.selectMailbox(QStringLiteral("c@x.com"));
        f.repository.calls.answer(account());
        awaitTask(std::move(task));
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>("c@x.com"));
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>("s2"));
    }

    void signedInAddressHeldByNoSpaceGivesWayAfterAChange()
    {
        Fixture f;
        f.load(account());
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>(kMe));
        // The answer is the same account as before, so the mailbox moves just because a change was
        // applied. The signed-in address, which no space holds, gives way to the primary of s1,
        // and that one is stored.
        f.repository.calls.preset(account());
        awaitTask(f.cubit.createSpace("Novo", "#112233", "work"));
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>("s1"));
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>("b@x.com"));
        QCOMPARE(f.preferences.lastWrites, QStringList{"b@x.com"});

        Fixture g;
        // With no space at all there is nothing to give way to, so mailbox and space both end
        // empty. A load of the same account would have kept the signed-in address.
        g.load(OstrelAccount{kMe, {}});
        g.repository.calls.preset(OstrelAccount{kMe, {}});
        awaitTask(g.cubit.createSpace("Novo", "#112233", "work"));
        QCOMPARE(g.cubit.state().spaceId, std::nullopt);
        QCOMPARE(g.cubit.state().mailbox, std::nullopt);
    }

    void mailboxChosenWhileLoadingWins()
    {
        Fixture f;
        f.preferences.last = QStringLiteral("a@x.com");
        // A QCoro task starts when it is called, so the load is already waiting for the repository
        // when the next line selects a mailbox.
        QCoro::Task<void> load = f.cubit.load();
        f.cubit.selectMailbox(QStringLiteral("c@x.com")); // e.g. a tapped notification
        f.repository.calls.answer(account());
        awaitTask(std::move(load));
        QCOMPARE(f.cubit.state().mailbox, std::optional<QString>("c@x.com"));
        QCOMPARE(f.cubit.state().spaceId, std::optional<QString>("s2"));
    }

    void closedOrDeletedWhileARequestRuns_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("fails");
        QTest::newRow("load, closed") << false << false << false;
        QTest::newRow("load, deleted") << true << false << false;
        QTest::newRow("load fails, deleted") << true << false << true;
        QTest::newRow("change, closed") << false << true << false;
        QTest::newRow("change, deleted") << true << true << false;
        QTest::newRow("change fails with 401, deleted") << true << true << true;
        QTest::newRow("change fails with 401, closed") << false << true << true;
    }
    void closedOrDeletedWhileARequestRuns()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, change);
        QFETCH(bool, fails);
        FakeAccountsRepository repository;
        FakePreferences preferences;
        // On the heap, unlike in Fixture, so that a row can delete it in the middle of a request.
        auto *cubit = new AccountsCubit(repository, preferences, kMe);
        if (change) {
            repository.calls.preset(account());
            awaitTask(cubit->load());
        }
        // A copy, because the cubit may be gone by the time the states are compared.
        const AccountsState before = cubit->state();
        QSignalSpy changed(cubit, &CubitBase::changed);
        // A value no outcome gives, so success, which is empty, cannot be mistaken for a result
        // that was never set.
        std::optional<QString> result = QStringLiteral("not yet");
        bool done = false;
        // The coroutine reads its captures through this lambda object after it resumes, so the
        // lambda is kept in a named variable. A temporary would be destroyed at the end of the
        // statement that called it.
        auto run = [&]() -> QCoro::Task<void> {
            if (change)
                result = co_await cubit->moveMailbox("a@x.com", "s2");
            else
                co_await cubit->load();
            done = true;
        };
        QCoro::Task<void> task = run();
        if (deleteIt)
            delete cubit;
        else
            cubit->close();
        // The answer resumes the request after the cubit was closed or deleted. From here on it
        // must not touch the cubit, yet still has to finish.
        if (fails)
            repository.calls.answer(Failure(QStringLiteral("x"), true));
        else
            repository.calls.answer(withMoved(account(), "a@x.com", "s2"));
        // The caller waiting on the request must be resumed as well; deleting the cubit may not
        // leave it suspended for good.
        QVERIFY(done);
        // The outcome still reaches the caller without a cubit: the failure's message, or an empty
        // result on success.
        if (change)
            QCOMPARE(result, fails ? std::optional<QString>("x") : std::nullopt);
        QCOMPARE(preferences.lastWrites, QStringList());
        if (!deleteIt) {
            // A closed cubit still exists and can be read. It must have dropped the late answer
            // whole, including the unauthorized flag a 401 would otherwise set.
            QCOMPARE(changed.count(), 0);
            QCOMPARE(cubit->state(), before);
            delete cubit;
        }
    }
};

// No widgets are used here, so the tests run on a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(AccountsCubitTest)
#include "test_accounts_cubit.moc"
