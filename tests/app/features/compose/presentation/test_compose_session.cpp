/*
 * Tests the session that carries one draft from opening to its end, together with the cubit it
 * owns. The session fills in a sender, decides whether discarding must ask, and reports what
 * happens through hooks. The fixture turns those hook calls into a list of events, so the tests
 * can check their order as well as their presence. Sending runs through the cubit against a fake
 * repository, and the session reacts to the outcome.
 */
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/compose_session.h"
#include "support/await_task.h"

#include <QPointer>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// One space with two mailboxes, already selected and ready. The argument is the mailbox open at
// the moment, which the session offers as sender.
AccountsState accounts(std::optional<QString> mailbox)
{
    Space space;
    space.id = QStringLiteral("s1");
    space.mailboxes = {LinkedMailbox{"a@x.com", true, QString()}, LinkedMailbox{"b@x.com", false, QString()}};
    AccountsState state = AccountsState::initial(QStringLiteral("me@ostrel.com"));
    state.account = OstrelAccount{QStringLiteral("me@ostrel.com"), {space}};
    state.spaceId = QStringLiteral("s1");
    state.mailbox = std::move(mailbox);
    state.ready = true;
    return state;
}

Draft reply()
{
    Draft draft;
    draft.mode = ComposeMode::reply;
    draft.to = {Address{QStringLiteral("Ana"), QStringLiteral("ana@x.com")}};
    draft.subject = QStringLiteral("Re: Oi");
    draft.source = MessageRef{QStringLiteral("INBOX"), 7};
    return draft;
}

// The hooks made here point back to the fixture, so it must outlive its session. The tests declare
// it first for that reason.
struct Fixture
{
    FakeComposeRepository compose;
    FakeContactsRepository contacts;
    FakeAttachmentPicker picker;
    QStringList events;      // what the session did, in order
    std::optional<bool> answer; // the discard question's answer; none: never asked
    int asked = 0;

    std::unique_ptr<ComposeSession> make(Draft draft, std::optional<AccountsState> state)
    {
        ComposeSessionHooks hooks;
        hooks.onClose = [this] { events << "close"; };
        hooks.sessionExpired = [this] { events << "expired"; };
        hooks.showMessage = [this](const QString &text) { events << text; };
        // A coroutine lambda reads its captures from the lambda object, so the hooks have to stay
        // alive while the question is open.
        hooks.confirmDiscard = [this]() -> QCoro::Task<bool> {
            ++asked;
            co_return answer.value_or(false);
        };
        return std::make_unique<ComposeSession>(std::move(draft), state, compose, contacts, picker,
                                                std::move(hooks));
    }
};

} // namespace

class ComposeSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void fillsInTheSender()
    {
        Fixture f;
        auto session = f.make(Draft::newMessage(), accounts(QStringLiteral("b@x.com")));
        QCOMPARE(session->cubit().state().draft.from, std::optional<QString>("b@x.com"));
        QCOMPARE(session->cubit().fromOptions(), (QStringList{"a@x.com", "b@x.com"}));
        QVERIFY(session->cubit().canChangeFrom());
        // Filling in the sender changes the cubit's draft and leaves this one alone; the discard
        // check depends on that difference.
        QCOMPARE(session->draft(), Draft::newMessage()); // the draft as opened

        Draft chosen = Draft::newMessage();
        chosen.from = QStringLiteral("a@x.com");
        auto kept = f.make(chosen, accounts(QStringLiteral("b@x.com")));
        // A sender already in the draft wins over the open mailbox.
        QCOMPARE(kept->cubit().state().draft.from, std::optional<QString>("a@x.com"));

        // Without accounts there is nothing to fill in or choose from, and the session still
        // works.
        auto alone = f.make(Draft::newMessage(), std::nullopt);
        QCOMPARE(alone->cubit().state().draft.from, std::nullopt);
        QVERIFY(alone->cubit().fromOptions().isEmpty());
    }

    void discard_data()
    {
        QTest::addColumn<Draft>("draft");
        QTest::addColumn<bool>("senderFilled");
        QTest::addColumn<QString>("subject"); // typed afterwards; empty: untouched
        QTest::addColumn<bool>("asks");
        Draft withSender = reply();
        withSender.from = QStringLiteral("a@x.com");
        // The sender is filled in here too, yet nothing is asked: for a new message that change
        // alone does not count as something to lose.
        QTest::newRow("untouched new message") << Draft::newMessage() << true << "" << false;
        QTest::newRow("new message with a subject") << Draft::newMessage() << true << "Oi" << true;
        // The comparison is with the draft before the sender was filled in.
        QTest::newRow("untouched reply, sender filled") << reply() << true << "" << true;
        // The draft already has a sender, so nothing is filled in and it still equals the draft as
        // opened.
        QTest::newRow("untouched reply, sender given") << withSender << true << "" << false;
        QTest::newRow("untouched reply, no accounts") << reply() << false << "" << false;
    }
    void discard()
    {
        QFETCH(Draft, draft);
        QFETCH(bool, senderFilled);
        QFETCH(QString, subject);
        QFETCH(bool, asks);
        // Both answers are tried with a new session, since closing ends it. In rows that do not
        // ask, the session must close even when the prepared answer is no.
        for (bool confirmed : {false, true}) {
            Fixture f;
            f.answer = confirmed;
            auto session = f.make(draft, senderFilled ? std::optional(accounts("a@x.com")) : std::nullopt);
            if (!subject.isEmpty())
                session->cubit().subjectChanged(subject);
            QCOMPARE(session->discardMustAsk(), asks);
            awaitTask(session->_discard());
            QCOMPARE(f.asked, asks ? 1 : 0);
            const bool closes = !asks || confirmed;
            QCOMPARE(f.events, closes ? QStringList{"close"} : QStringList());
        }
    }

    void sentShowsAMessageAndCloses()
    {
        Fixture f;
        auto session = f.make(reply(), accounts("a@x.com"));
        f.compose.calls.preset(QStringLiteral("id"));
        awaitTask(session->cubit().send());
        // The message must come before the close. Both may arrive after the send task is done,
        // hence the wait.
        QTRY_COMPARE(f.events, (QStringList{"Mensagem enviada", "close"}));
        QVERIFY(session->ended());
        awaitTask(session->_discard()); // already closed: nothing more
        // Runs whatever is still queued, so that a second close would show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(f.events.size(), 2);
    }

    void sendFailure_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::addColumn<QStringList>("events");
        // A rejected session closes the draft first and reports the expiry afterwards. Other
        // failures leave it open, so that the text is not lost.
        QTest::newRow("rejected session") << true << QStringList{"close", "expired"};
        QTest::newRow("other failure") << false << QStringList();
    }
    void sendFailure()
    {
        QFETCH(bool, unauthorized);
        QFETCH(QStringList, events);
        Fixture f;
        auto session = f.make(reply(), accounts("a@x.com"));
        f.compose.calls.preset(Failure(QStringLiteral("x"), unauthorized));
        awaitTask(session->cubit().send());
        // Waiting for something not to happen needs a fixed time: an event that came late would be
        // missed by an immediate check.
        QTest::qWait(20);
        QCOMPARE(f.events, events);
        QCOMPARE(session->ended(), unauthorized);
    }

    // The owner deletes the session from within its own close hook, so the session may not use its
    // members once that call returns. Two hooks are left unset, as this path does not need them.
    void theOwnerMayDeleteTheSessionWhenItCloses()
    {
        Fixture f;
        ComposeSession *session = nullptr;
        ComposeSessionHooks hooks;
        hooks.onClose = [&] {
            f.events << "close";
            delete session;
            session = nullptr;
        };
        hooks.showMessage = [&](const QString &text) { f.events << text; };
        session = new ComposeSession(reply(), accounts("a@x.com"), f.compose, f.contacts, f.picker,
                                     std::move(hooks));
        f.compose.calls.preset(QStringLiteral("id"));
        awaitTask(session->cubit().send());
        QTRY_VERIFY(!session);
        QCOMPARE(f.events, (QStringList{"Mensagem enviada", "close"}));
    }

    void deletedWhileSending()
    {
        Fixture f;
        auto session = f.make(reply(), accounts("a@x.com"));
        // Becomes null when the cubit is destroyed, which proves below that it goes together with
        // the session.
        QPointer<ComposeCubit> cubit = &session->cubit();
        QCoro::Task<void> task = session->cubit().send();
        session.reset();
        QVERIFY(!cubit);
        // The answer resumes a send whose cubit no longer exists. It has to end quietly, without a
        // message or a close.
        f.compose.calls.answer(QStringLiteral("id"));
        awaitTask(std::move(task));
        QCoreApplication::processEvents();
        QCOMPARE(f.events, QStringList());
    }
};

// A core application is enough: the tasks need an event loop, but no widget is created.
QTEST_GUILESS_MAIN(ComposeSessionTest)
#include "test_compose_session.moc"
