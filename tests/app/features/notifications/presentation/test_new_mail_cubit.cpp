/*
 * Checks when new mail leads to a notice, using fake repositories, a recording notifier and a
 * clock the test sets. Watching an account opens a stream and starts a first check for each
 * mailbox; its answer sets the baseline, the highest uid known. A later inbox event starts another
 * check, and unseen rows above the baseline may raise one notice. Tests follow that order: watch,
 * answer, emit, answer, then look at the notifier. A check stays open until it is answered, which
 * is how settings changes, closing and deletion are placed in the middle of one.
 */
#include "app/features/notifications/presentation/fakes_mail.h"
#include "features/notifications/presentation/cubit/new_mail_cubit.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString kBox = QStringLiteral("a@x.com");
// The fixture's default time; it falls inside the schedule used below, while the Saturday of the
// same week falls outside it.
const QDateTime kMonday10(QDate(2026, 12, 14), QTime(10, 0)); // a Monday

MessageSummary row(qint64 uid, const QString &sender = QStringLiteral("Ana"),
                   const QString &subject = QStringLiteral("Oi"), bool seen = false)
{
    MessageSummary summary;
    summary.uid = uid;
    summary.subject = subject;
    if (!sender.isEmpty())
        summary.from = {Address{sender, sender.toLower() + "@y.com"}};
    summary.seen = seen;
    return summary;
}

PagedMessages page(QList<MessageSummary> rows)
{
    PagedMessages paged;
    // Has to be read before the rows are moved away below.
    paged.total = rows.size();
    paged.pageSize = 20;
    paged.messages = std::move(rows);
    return paged;
}

// Puts the mailboxes into a single space named Casa, the name expected in the notices. Default
// settings watch the primary tab only.
OstrelAccount account(NotifySettings notify = {}, QStringList mailboxes = {kBox})
{
    Space space;
    space.id = QStringLiteral("s1");
    space.name = QStringLiteral("Casa");
    space.notify = notify;
    for (const QString &mailbox : mailboxes)
        space.mailboxes.append(LinkedMailbox{mailbox, false, QString()});
    return OstrelAccount{QStringLiteral("me@ostrel.com"), {space}};
}

NotifySettings weekdaysOfficeHours()
{
    return NotifySettings{NotifyMode::schedule, {1, 2, 3, 4, 5}, 480, 1080, true, false};
}

// The cubit comes last on purpose: it is built after the objects it refers to and destroyed before
// them. Its lambdas capture this, so a fixture must stay where it was created.
struct Fixture
{
    PendingCalls<PagedMessages> pages;
    FakeMailRepository::Streams streams;
    RecordingNotifier notifier;
    // One entry per repository made, so a test can tell a watch that was kept from one that was
    // built anew.
    QStringList built;
    QDateTime now = kMonday10;
    NewMailCubit cubit{notifier,
                       [this](const QString &mailbox) {
                           built << mailbox;
                           return std::make_unique<FakeMailRepository>(mailbox, pages, streams);
                       },
                       [this] { return now; }};

    // Watches the account and answers the first check (the baseline) with `rows`.
    void start(const OstrelAccount &watched, QList<MessageSummary> rows)
    {
        // Suits accounts with one mailbox: a second one would leave its first check open, so such
        // tests call watch() and answer for themselves.
        cubit.watch(watched);
        pages.answer(page(std::move(rows)));
    }
    void inboxChanged(const QString &mailbox = kBox, const QString &folder = QStringLiteral("INBOX"))
    {
        // A failure here returns from this helper but not from the test that called it.
        QVERIFY(streams.value(mailbox));
        emit streams.value(mailbox)->event(FolderChanged{folder});
    }
    // An inbox change answered with `rows`.
    void arrive(QList<MessageSummary> rows)
    {
        inboxChanged();
        pages.answer(page(std::move(rows)));
    }
};

} // namespace

class NewMailCubitTest : public QObject
{
    Q_OBJECT

private slots:
    void mailPresentAtSignInRaisesNothing()
    {
        Fixture f;
        f.cubit.watch(account());
        QCOMPARE(f.cubit.state().watched, std::set<QString>{kBox});
        // The first check starts with the watch itself, without waiting for an event.
        QCOMPARE(f.pages.labels, QStringList{"a@x.com|INBOX|primary|1|20"});
        QVERIFY(f.streams.value(kBox)->listening);
        f.pages.answer(page({row(5), row(4)}));
        QCOMPARE(f.notifier.shown.size(), 0);
        // Only inbox changes check again.
        f.inboxChanged(kBox, QStringLiteral("Sent"));
        QCOMPARE(f.pages.open(), 0);
    }

    void mailArrivedSinceTheLastRunIsNotified()
    {
        // Started again hidden: what the earlier run knew carries over, so mail that came in
        // the gap is news; a mailbox it did not know still only learns its inbox.
        Fixture f;
        const QString other = QStringLiteral("b@x.com");
        // Has to come before watch(), since the first answer is compared with whatever baseline is
        // known by then.
        f.cubit.carryBaselines({{kBox, 5}});
        f.cubit.watch(account({}, {kBox, other}));
        // Answers go to the mailboxes in the order they were watched. Here 7 and 6 lie above the
        // carried 5 and give one notice; the other mailbox has no baseline, so 3 is merely
        // learned.
        f.pages.answer(page({row(7, "Bia", "Reunião"), row(6), row(5), row(4)}));
        f.pages.answer(page({row(3), row(2)}));
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.first().mailbox, kBox);
        const NewMailCubit::Baselines expected{{kBox, 7}, {other, 3}};
        QCOMPARE(f.cubit.baselines(), expected);
    }

    void threeNewMessagesGiveOneNotice()
    {
        Fixture f;
        f.start(account(), {row(5), row(4)});
        f.arrive({row(8, "Bia", "Reunião"), row(7), row(6), row(5), row(4)});
        QCOMPARE(f.notifier.shown.size(), 1);
        // Uids 8, 7 and 6 exceed the baseline 5, hence the count of 3. The text quotes the newest,
        // 8; with a single new message the sender becomes the title instead.
        const NewMailNotice expected{kBox, "Casa", "3 e-mails novos", "Bia: Reunião", false};
        QCOMPARE(f.notifier.shown.first(), expected);
    }

    void oneNewMessageNamesSenderAndSubject_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("named") << "Bia" << "Reunião" << "Bia" << "Reunião";
        QTest::newRow("no sender, no subject") << "" << "" << "(sem remetente)" << "(sem assunto)";
    }
    void oneNewMessageNamesSenderAndSubject()
    {
        QFETCH(QString, sender);
        QFETCH(QString, subject);
        QFETCH(QString, title);
        QFETCH(QString, body);
        Fixture f;
        NotifySettings silent;
        silent.silent = true;
        // An empty inbox still counts as learned. If it did not, uid 1 would be taken as the
        // baseline below and raise nothing.
        f.start(account(silent), {});
        f.arrive({row(1, sender, subject)});
        QCOMPARE(f.notifier.shown.size(), 1);
        // The final true is the silent setting passed along: the notice is still shown, but marked
        // as silent.
        QCOMPARE(f.notifier.shown.first(), (NewMailNotice{kBox, "Casa", title, body, true}));
    }

    void aSeenNewMessageMovesTheBaselineSilently()
    {
        Fixture f;
        f.start(account(), {row(5)});
        // Uid 6 is above the baseline 5 but already seen, so it raises nothing while the baseline
        // still moves to 6.
        f.arrive({row(6, "Bia", "Lida", true), row(5)});
        QCOMPARE(f.notifier.shown.size(), 0);
        // 6 is unread again, but it is no longer new: only 7 counts.
        f.arrive({row(7, "Caio", "Nova"), row(6, "Bia", "Lida"), row(5)});
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.first().title, QStringLiteral("Caio"));
    }

    // Silence needs both conditions, the same mailbox open and the window active; the rows break
    // one at a time.
    void theActiveMailboxInAnActiveWindowIsSilent_data()
    {
        QTest::addColumn<std::optional<QString>>("active");
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("notified");
        QTest::newRow("looking at it") << std::optional<QString>(kBox) << true << false;
        QTest::newRow("window inactive") << std::optional<QString>(kBox) << false << true;
        QTest::newRow("another mailbox open") << std::optional<QString>("b@x.com") << true << true;
        QTest::newRow("no mailbox open") << std::optional<QString>() << true << true;
    }
    void theActiveMailboxInAnActiveWindowIsSilent()
    {
        QFETCH(std::optional<QString>, active);
        QFETCH(bool, windowActive);
        QFETCH(bool, notified);
        Fixture f;
        f.start(account(), {row(1)});
        f.cubit.setActive(active, windowActive);
        f.arrive({row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), notified ? 1 : 0);
    }

    void aClosedScheduleSuppressesTheNoticeForGood()
    {
        Fixture f;
        f.now = QDateTime(QDate(2026, 12, 19), QTime(10, 0)); // Saturday
        f.start(account(weekdaysOfficeHours()), {row(1)});
        // The check runs and moves the baseline to 2 even though the schedule is closed, which is
        // why reopening does not bring the notice back.
        f.arrive({row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), 0);
        f.now = kMonday10; // open again: the Saturday mail stays silent
        f.arrive({row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), 0);
        // Uid 3 is the first above the baseline after reopening, so notices work again and cover
        // just that one.
        f.arrive({row(3), row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.first().title, QStringLiteral("Ana"));
    }

    // Uids of the primary tab say nothing about the list of all tabs, so after the switch the next
    // answer is learned, not reported.
    void switchingPrimaryOnlyResetsTheBaseline()
    {
        Fixture f;
        f.start(account(), {row(5)});
        NotifySettings allTabs;
        allTabs.primaryOnly = false;
        f.cubit.watch(account(allTabs));
        QCOMPARE(f.built, QStringList{kBox}); // the same watch
        // Uid 9 is above the old baseline 5 and would raise a notice if that value were kept; uid
        // 10 below is the first to count.
        f.arrive({row(9, "Promo"), row(5)}); // re-learns the other list
        QCOMPARE(f.pages.labels.last(), QStringLiteral("a@x.com|INBOX|-|1|20"));
        QCOMPARE(f.notifier.shown.size(), 0);
        f.arrive({row(10, "Bia"), row(9), row(5)});
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.first().title, QStringLiteral("Bia"));
    }

    void anAnswerForTheOldTabSettingIsReadAgain()
    {
        Fixture f;
        f.start(account(), {row(5)});
        f.inboxChanged(); // a check of the primary tab is under way …
        NotifySettings allTabs;
        allTabs.primaryOnly = false;
        f.cubit.watch(account(allTabs)); // … when the setting changes
        // This answer belongs to the primary tab. It must neither notify for 6 nor set the
        // baseline, and the cubit asks again by itself with the new setting, leaving one call
        // open.
        f.pages.answer(page({row(6), row(5)}));
        QCOMPARE(f.notifier.shown.size(), 0);
        QCOMPARE(f.pages.open(), 1);
        QCOMPARE(f.pages.labels.last(), QStringLiteral("a@x.com|INBOX|-|1|20"));
        f.pages.answer(page({row(7), row(6), row(5)}));
        QCOMPARE(f.notifier.shown.size(), 0); // only re-learns
        // The second answer set the baseline to 7, so 8 is the one new message.
        f.arrive({row(8), row(7), row(6), row(5)});
        QCOMPARE(f.notifier.shown.size(), 1);
    }

    void modeOffRemovesTheWatch()
    {
        Fixture f;
        f.start(account(), {row(5)});
        // Taken before the watch is removed, so the test can observe the stream's destruction.
        QPointer<FakeMailEventStream> stream = f.streams.value(kBox);
        f.inboxChanged(); // a check in flight while the watch goes
        NotifySettings off;
        off.mode = NotifyMode::off;
        f.cubit.watch(account(off));
        QVERIFY(f.cubit.state().watched.empty());
        QVERIFY(!stream); // subscription cancelled and gone
        // The late answer belongs to a watch that no longer exists, so uid 6 must not be reported.
        f.pages.answer(page({row(6), row(5)}));
        QCOMPARE(f.notifier.shown.size(), 0);

        // Back on: a fresh watch that again only learns what is there.
        f.cubit.watch(account());
        // The mailbox appears twice because switching back on builds a new repository rather than
        // reviving the old one.
        QCOMPARE(f.built, (QStringList{kBox, kBox}));
        // Uid 6 is above the earlier baseline 5 yet stays silent, which shows that the old value
        // was not kept.
        f.pages.answer(page({row(6), row(5)}));
        QCOMPARE(f.notifier.shown.size(), 0);
        f.arrive({row(7), row(6), row(5)});
        QCOMPARE(f.notifier.shown.size(), 1);
    }

    void watchesFollowTheAccount()
    {
        Fixture f;
        Space second;
        second.id = QStringLiteral("s2");
        second.name = QStringLiteral("Trabalho");
        second.mailboxes = {LinkedMailbox{kBox, false, QString()}, LinkedMailbox{"b@x.com", true, QString()}};
        OstrelAccount both = account();
        both.spaces.append(second);
        f.cubit.watch(both);
        QCOMPARE(f.cubit.state().watched, (std::set<QString>{kBox, "b@x.com"}));
        // The shared mailbox is listed in both spaces but built once, so three entries lead to two
        // watches and two first checks.
        QCOMPARE(f.built, (QStringList{kBox, "b@x.com"}));
        f.pages.answer(page({row(1)}));
        f.pages.answer(page({row(1)}));
        // Listed twice: the later space decides.
        f.arrive({row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.first().spaceName, QStringLiteral("Trabalho"));
        // The other mailbox's stream is its own.
        f.inboxChanged(QStringLiteral("b@x.com"));
        QCOMPARE(f.pages.labels.last(), QStringLiteral("b@x.com|INBOX|primary|1|20"));
        f.pages.answer(page({row(1)}));
    }

    // The first event starts a check; the two that follow while it is open only mark that another
    // is needed. That gives three calls in all: the baseline, the check and one follow-up.
    void checksOfOneMailboxNeverOverlap()
    {
        Fixture f;
        f.start(account(), {row(1)});
        f.inboxChanged();
        f.inboxChanged();
        f.inboxChanged();
        QCOMPARE(f.pages.open(), 1); // the others fold into one follow-up
        f.pages.answer(page({row(2), row(1)}));
        QCOMPARE(f.notifier.shown.size(), 1);
        // Answering the running check starts the follow-up, with no further event.
        QCOMPARE(f.pages.open(), 1);
        // The same rows again: the baseline is already 2, so no second notice appears.
        f.pages.answer(page({row(2), row(1)}));
        QCOMPARE(f.pages.open(), 0);
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.pages.labels.size(), 3);
    }

    void aFailedCheckKeepsTheBaseline()
    {
        Fixture f;
        f.start(account(), {row(1)});
        f.inboxChanged();
        f.pages.answer(Failure(QStringLiteral("Sem conexão com o servidor.")));
        // Uid 2 is reported because the baseline is still 1. Had the failure cleared it, this
        // answer would only have been learned.
        f.arrive({row(2), row(1)});
        QCOMPARE(f.notifier.shown.size(), 1);
    }

    void anEndedStreamKeepsTheWatch()
    {
        Fixture f;
        f.start(account(), {row(1)});
        // Neither an expired password nor the end of the stream may drop the mailbox from the
        // watched set or start a check.
        emit f.streams.value(kBox)->event(MailboxPasswordExpired{});
        emit f.streams.value(kBox)->finished();
        QCOMPARE(f.cubit.state().watched, std::set<QString>{kBox});
        QCOMPARE(f.pages.open(), 0);
    }

    void closedOrDeletedWhileACheckRuns_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::newRow("closed") << false;
        QTest::newRow("deleted") << true;
    }
    void closedOrDeletedWhileACheckRuns()
    {
        QFETCH(bool, deleteIt);
        // Kept as locals outside the cubit because they have to outlive it: the open call is
        // answered and the notifier read after it is gone.
        PendingCalls<PagedMessages> pages;
        FakeMailRepository::Streams streams;
        RecordingNotifier notifier;
        // On the heap, so that one row can delete it in the middle of a check.
        auto *cubit = new NewMailCubit(
            notifier,
            [&](const QString &mailbox) {
                return std::make_unique<FakeMailRepository>(mailbox, pages, streams);
            },
            [] { return kMonday10; });
        cubit->watch(account());
        pages.answer(page({row(1)}));
        // Leaves a check open, to be answered after the cubit was closed or deleted.
        emit streams.value(kBox)->event(FolderChanged{QStringLiteral("INBOX")});
        // Attached after the setup, so state changes made by watch() are not counted.
        QSignalSpy changed(cubit, &CubitBase::changed);
        if (deleteIt)
            delete cubit;
        else
            cubit->close();
        // Closing must release the stream at once, just as deletion does, without waiting for the
        // open check.
        QVERIFY(!streams.value(kBox));
        // Uids 3 and 2 lie above the baseline 1, so a cubit that still handled the answer would
        // raise a notice.
        pages.answer(page({row(3), row(2), row(1)}));
        QCOMPARE(notifier.shown.size(), 0);
        if (!deleteIt) {
            // A closed cubit must not announce a state change for the late answer either. The
            // deleted case stops before this, as there is no object left to ask.
            QCOMPARE(changed.count(), 0);
            cubit->watch(account()); // closed: nothing more is watched
            QCOMPARE(pages.open(), 0);
            delete cubit;
        }
    }
};

QTEST_GUILESS_MAIN(NewMailCubitTest)
#include "test_new_mail_cubit.moc"
