/*
 * Exercises the compose cubit alone, with fakes standing in for sending, contacts and the file
 * picker, and compares the published state with the expected one. The fakes record what they were
 * asked and suspend the caller until a result is there. A test either presets the result before
 * the call that will consume it, or starts the call, looks at the state in between and then
 * answers. Edits are synchronous, so their effect is read from the state right after the call.
 */
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

Address addr(const QString &email, const QString &name = {})
{
    return Address{name, email};
}

// The fakes are declared before the cubit because its constructor receives them. They are
// therefore built first and destroyed last.
struct Fixture
{
    FakeComposeRepository compose;
    FakeContactsRepository contacts;
    FakeAttachmentPicker picker;
    ComposeCubit cubit;

    // Without arguments this is a blank new message with no sender options. The draft and the
    // options are taken by value and moved on, so a test can still compare with its own copy.
    explicit Fixture(Draft draft = Draft::newMessage(), QStringList from = {})
        : cubit(compose, contacts, picker, std::move(draft), std::move(from))
    {
    }
};

// A draft that already has a recipient, so send() passes validation with nothing typed. Calls
// return equal values, which lets the tests compare a later state with a fresh reply().
Draft reply()
{
    Draft draft;
    draft.mode = ComposeMode::reply;
    draft.to = {addr("ana@x.com", "Ana")};
    draft.source = MessageRef{QStringLiteral("INBOX"), 7};
    return draft;
}

} // namespace

class ComposeCubitTest : public QObject
{
    Q_OBJECT

private slots:
    // Construction alone must give the initial state of the draft. The copy fields stay hidden for
    // a blank message and are open from the start for a reply to all that has a cc address.
    void startsFromTheDraft()
    {
        Fixture plain;
        QCOMPARE(plain.cubit.state(), ComposeState::initial(Draft::newMessage()));
        QVERIFY(!plain.cubit.state().showCcBcc);
        Draft withCopies = reply();
        withCopies.mode = ComposeMode::replyAll;
        withCopies.cc = {addr("bia@x.com")};
        Fixture copies(withCopies);
        QVERIFY(copies.cubit.state().showCcBcc);
    }

    void simpleEdits()
    {
        Fixture f;
        f.cubit.subjectChanged(QStringLiteral("Oi"));
        f.cubit.textChanged(QStringLiteral("Tudo bem?"));
        f.cubit.showCcBcc();
        // Unfinished text is kept per recipient kind beside the draft, so "bi" must not turn into
        // an address by itself.
        f.cubit.pendingChanged(RecipientKind::cc, QStringLiteral("bi"));
        QCOMPARE(f.cubit.state().draft.subject, QStringLiteral("Oi"));
        QCOMPARE(f.cubit.state().draft.text, QStringLiteral("Tudo bem?"));
        QVERIFY(f.cubit.state().showCcBcc);
        QCOMPARE(f.cubit.state().pending.at(RecipientKind::cc), QStringLiteral("bi"));
    }

    void fromChanged_data()
    {
        QTest::addColumn<Draft>("draft");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("changes");
        Draft fresh = Draft::newMessage();
        fresh.from = QStringLiteral("a@x.com");
        Draft answer = reply();
        answer.from = QStringLiteral("a@x.com");
        const QStringList two{"a@x.com", "b@x.com"};
        QTest::newRow("new message, two senders") << fresh << two << "b@x.com" << true;
        QTest::newRow("not offered") << fresh << two << "c@x.com" << false;
        QTest::newRow("one sender") << fresh << QStringList{"a@x.com"} << "a@x.com" << false;
        QTest::newRow("reply") << answer << two << "b@x.com" << false;
    }
    void fromChanged()
    {
        QFETCH(Draft, draft);
        QFETCH(QStringList, options);
        QFETCH(QString, chosen);
        QFETCH(bool, changes);
        Fixture f(draft, options);
        f.cubit.fromChanged(chosen);
        // The draft's sender is optional, so the chosen address is wrapped to give both branches
        // the same type.
        QCOMPARE(f.cubit.state().draft.from, changes ? std::optional<QString>(chosen) : draft.from);
    }

    // Adding compares addresses without regard to case and ignores names, while removing needs the
    // whole Address to match.
    void addAndRemoveRecipients()
    {
        Fixture f;
        f.cubit.pendingChanged(RecipientKind::to, QStringLiteral("ana"));
        f.cubit.addRecipient(RecipientKind::to, addr("ana@x.com", "Ana"));
        f.cubit.pendingChanged(RecipientKind::to, QStringLiteral("ANA"));
        f.cubit.addRecipient(RecipientKind::to, addr("ANA@X.com")); // same address, other case
        // The duplicate is dropped and the first entry stays as it was, with its name and its
        // lower case spelling.
        QCOMPARE(f.cubit.state().draft.to, QList<Address>{addr("ana@x.com", "Ana")});
        // Adding uses up the typed text even when the address was a duplicate. The entry itself is
        // gone, not just emptied.
        QVERIFY(!f.cubit.state().pending.count(RecipientKind::to));
        f.cubit.addRecipient(RecipientKind::cc, addr("ana@x.com")); // the check is per list
        QCOMPARE(f.cubit.state().draft.cc, QList<Address>{addr("ana@x.com")});
        f.cubit.removeRecipient(RecipientKind::to, addr("ana@x.com")); // the name differs
        QCOMPARE(f.cubit.state().draft.to.size(), 1);
        f.cubit.removeRecipient(RecipientKind::to, addr("ana@x.com", "Ana"));
        QVERIFY(f.cubit.state().draft.to.isEmpty());
    }

    // Each row gives the typed text, the addresses taken from it, the text left in the field and
    // the returned value. Semicolons and commas both separate, and blanks around a piece are
    // dropped.
    void commitPending_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<Address>>("to");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid; invalid") << "ana@x.com; nada" << QList<Address>{addr("ana@x.com")}
                                        << "nada" << false;
        QTest::newRow("three pasted") << "a@x.com;b@x.com; Caio <c@x.com>"
                                      << QList<Address>{addr("a@x.com"), addr("b@x.com"), addr("c@x.com", "Caio")}
                                      << "" << true;
        QTest::newRow("two invalid") << "x, ana@x.com, y@z" << QList<Address>{addr("ana@x.com")}
                                     << "x, y@z" << false;
        QTest::newRow("a name with a comma splits") << "Silva, Ana <ana@x.com>"
                                                    << QList<Address>{addr("ana@x.com", "Ana")}
                                                    << "Silva" << false;
    }
    void commitPending()
    {
        QFETCH(QString, typed);
        QFETCH(QList<Address>, to);
        QFETCH(QString, left);
        QFETCH(bool, valid);
        Fixture f;
        f.cubit.pendingChanged(RecipientKind::to, typed);
        QCOMPARE(f.cubit.commitPending(RecipientKind::to), valid);
        QCOMPARE(f.cubit.state().draft.to, to);
        // When everything was valid the entry still exists and holds empty text, which is why at()
        // can read it in every row.
        QCOMPARE(f.cubit.state().pending.at(RecipientKind::to), left);
    }

    void commitOfBlankTextPublishesNothing()
    {
        Fixture f;
        f.cubit.pendingChanged(RecipientKind::bcc, QStringLiteral("  "));
        // The spy is created after the typing, so that the change published by pendingChanged() is
        // not counted.
        QSignalSpy changed(&f.cubit, &CubitBase::changed);
        QVERIFY(f.cubit.commitPending(RecipientKind::bcc));
        // Nothing was ever typed for cc, and a missing entry must behave like a blank one: valid
        // and without a new state.
        QVERIFY(f.cubit.commitPending(RecipientKind::cc));
        QCOMPARE(changed.count(), 0);
    }

    void suggestions()
    {
        Fixture f;
        // The query is trimmed before its length is checked, so " a " counts as one character and
        // gives an empty list.
        QCOMPARE(awaitTask(f.cubit.suggestions(QStringLiteral(" a "))), QList<Address>());
        QCOMPARE(f.contacts.calls.labels, QStringList()); // no request for one character

        // The address sits in cc and in another case, yet it must be left out of the suggestions
        // below.
        f.cubit.addRecipient(RecipientKind::cc, addr("ANA@x.com"));
        f.contacts.calls.preset(QList<Contact>{
            Contact{"1", "Ana", {"ana@x.com", "ana@work.com"}, QString()},
            Contact{"2", "", {"bob@x.com"}, QString()}});
        // A contact gives one suggestion per address, each with the contact's name. Ana's first
        // address is already a recipient, so her second one and Bob's remain, in the order of the
        // contacts.
        QCOMPARE(awaitTask(f.cubit.suggestions(QStringLiteral(" an "))),
                 (QList<Address>{addr("ana@work.com", "Ana"), addr("bob@x.com")}));
        QCOMPARE(f.contacts.calls.labels.last(), QStringLiteral("an|8"));

        // A failed lookup must end as an empty list, not as an exception that reaches whoever
        // awaits the suggestions.
        f.contacts.calls.preset(Failure(QStringLiteral("x")));
        QCOMPARE(awaitTask(f.cubit.suggestions(QStringLiteral("an"))), QList<Address>());
    }

    void attachmentLimit_data()
    {
        QTest::addColumn<qint64>("second");
        QTest::addColumn<bool>("accepted");
        // The limit is 25 * 1024 * 1024 = 26214400 bytes and is itself allowed. The first file
        // takes 1000, so a second choice of 26213400 bytes fills it exactly.
        QTest::newRow("exactly 25 MB") << qint64(26214400 - 1000) << true;
        QTest::newRow("one byte more") << qint64(26214400 - 1000 + 1) << false;
    }
    void attachmentLimit()
    {
        QFETCH(qint64, second);
        QFETCH(bool, accepted);
        Fixture f;
        f.picker.calls.preset(QList<OutgoingAttachment>{file("a.pdf", 1000)});
        awaitTask(f.cubit.addAttachments());
        f.cubit.pendingChanged(RecipientKind::to, QStringLiteral("x"));
        awaitTask(f.cubit.send()); // leaves an error for the next choice to clear
        QVERIFY(f.cubit.state().error);
        // The second choice is split into 1 and second - 1 bytes, so the check has to add up the
        // whole choice together with the 1000 bytes already attached.
        f.picker.calls.preset(QList<OutgoingAttachment>{file("b.txt", 1), file("c.zip", second - 1)});
        awaitTask(f.cubit.addAttachments());
        if (accepted) {
            // One file from the first choice and two from the second. A successful choice also
            // clears the error left by the refused send.
            QCOMPARE(f.cubit.state().draft.attachments.size(), 3);
            QCOMPARE(f.cubit.state().error, std::nullopt);
        } else {
            // Nothing of the new choice is added.
            QCOMPARE(f.cubit.state().draft.attachments,
                     QList<OutgoingAttachment>{file("a.pdf", 1000)});
            QCOMPARE(f.cubit.state().error,
                     std::optional<QString>("Os anexos passam de 25 MB. Envie arquivos menores."));
        }
    }

    void pickerIsGivenTheRoomLeftAndItsRefusalsAreShown_data()
    {
        QTest::addColumn<int>("refusal"); // 0: too large, 1: unreadable
        QTest::addColumn<QString>("error");
        QTest::newRow("too large") << 0 << QStringLiteral("Os anexos passam de 25 MB. Envie arquivos menores.");
        QTest::newRow("unreadable") << 1 << QStringLiteral("Não foi possível ler o arquivo x");
    }

    // The picker can refuse by throwing, and the cubit has to turn that into an error in the state
    // while keeping the files already attached.
    void pickerIsGivenTheRoomLeftAndItsRefusalsAreShown()
    {
        QFETCH(int, refusal);
        QFETCH(QString, error);
        Fixture f;
        f.picker.calls.preset(QList<OutgoingAttachment>{file("a.pdf", 1000)});
        awaitTask(f.cubit.addAttachments());
        // AttachmentsTooLarge carries no text here, so the cubit must supply its own message about
        // the limit. A Failure brings its message along, and that is shown unchanged.
        if (refusal == 0)
            f.picker.calls.preset(std::make_exception_ptr(AttachmentsTooLarge()));
        else
            f.picker.calls.preset(Failure(error));
        awaitTask(f.cubit.addAttachments());
        // The room is what the attachments leave of the limit: all 26214400 bytes on the first
        // pick, then 26213400 after the file of 1000 bytes.
        QCOMPARE(f.picker.rooms, (QList<qint64>{ComposeCubit::attachmentLimit, ComposeCubit::attachmentLimit - 1000}));
        QCOMPARE(f.cubit.state().error, std::optional<QString>(error));
        QCOMPARE(f.cubit.state().draft.attachments, QList<OutgoingAttachment>{file("a.pdf", 1000)});
    }

    void pickingNothingOrRemoving()
    {
        Fixture f;
        f.picker.calls.preset(QList<OutgoingAttachment>{file("a.pdf", 1), file("b.pdf", 2)});
        awaitTask(f.cubit.addAttachments());
        // Counting starts after the first choice, so only a state published for the empty choice
        // would show up.
        QSignalSpy changed(&f.cubit, &CubitBase::changed);
        f.picker.calls.preset(QList<OutgoingAttachment>{});
        awaitTask(f.cubit.addAttachments());
        QCOMPARE(changed.count(), 0);
        // Removal goes by position. Taking index 0 moves b.pdf to the front, and it must survive
        // the second call.
        f.cubit.removeAttachment(0);
        f.cubit.removeAttachment(5); // out of range: nothing
        QCOMPARE(f.cubit.state().draft.attachments, QList<OutgoingAttachment>{file("b.pdf", 2)});
    }

    void sendCommitsWhatIsTyped()
    {
        Fixture f;
        f.cubit.pendingChanged(RecipientKind::to, QStringLiteral("ana@x.com"));
        // The task is kept instead of awaited. The coroutine runs up to the repository's answer,
        // so the state in the middle of sending can be inspected.
        QCoro::Task<void> task = f.cubit.send();
        QCOMPARE(f.cubit.state().status, ComposeStatus::sending);
        // The label is built from the recipients of the draft that was sent, which shows that the
        // typed address was committed before the repository was called.
        QCOMPARE(f.compose.calls.labels, QStringList{"ana@x.com"});
        // A second send while the first runs is ignored.
        awaitTask(f.cubit.send());
        QCOMPARE(f.compose.calls.labels.size(), 1);
        // Lets the suspended send go on. The task has to be awaited afterwards, before the final
        // status is read.
        f.compose.calls.answer(QStringLiteral("<id@x>"));
        awaitTask(std::move(task));
        QCOMPARE(f.cubit.state().status, ComposeStatus::sent);
        // Sent is final: no second delivery.
        awaitTask(f.cubit.send());
        QCOMPARE(f.compose.calls.labels.size(), 1);
    }

    void sendValidation_data()
    {
        QTest::addColumn<Draft>("draft");
        QTest::addColumn<QString>("typedCc");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<Address>>("cc");
        // A forward has a source and attachments but nobody to send to. That content must not make
        // up for the missing recipient.
        Draft forward;
        forward.mode = ComposeMode::forward;
        forward.source = MessageRef{QStringLiteral("INBOX"), 3};
        forward.forwardedAttachments = {QStringLiteral("a.pdf")};
        QTest::newRow("invalid typed text") << reply() << "bia@x.com; nada"
                                            << "Endereço inválido: nada"
                                            << QList<Address>{addr("bia@x.com")};
        QTest::newRow("no recipient") << Draft::newMessage() << ""
                                      << "Informe pelo menos um destinatário." << QList<Address>();
        QTest::newRow("forward without recipients")
            << forward << "" << "Informe pelo menos um destinatário." << QList<Address>();
    }
    void sendValidation()
    {
        QFETCH(Draft, draft);
        QFETCH(QString, typedCc);
        QFETCH(QString, error);
        QFETCH(QList<Address>, cc);
        Fixture f(draft);
        f.cubit.pendingChanged(RecipientKind::cc, typedCc);
        awaitTask(f.cubit.send());
        QCOMPARE(f.cubit.state().status, ComposeStatus::editing);
        QCOMPARE(f.cubit.state().error, std::optional<QString>(error));
        QCOMPARE(f.cubit.state().draft.cc, cc);
        // Validation fails before the repository is called, so no request was recorded.
        QCOMPARE(f.compose.calls.labels, QStringList());
    }

    void sendFailure_data()
    {
        QTest::addColumn<bool>("unauthorized");
        QTest::newRow("service failure") << false;
        QTest::newRow("session rejected") << true;
    }
    // The failure's message and its unauthorized flag must both reach the state, and the retry
    // must start from the same draft.
    void sendFailure()
    {
        QFETCH(bool, unauthorized);
        Fixture f(reply());
        f.compose.calls.preset(Failure(QStringLiteral("Falha no envio."), unauthorized));
        awaitTask(f.cubit.send());
        // The expected value is a complete state with just two fields set, so an unwanted change
        // anywhere else, such as a status stuck in sending, fails the comparison too.
        ComposeState expected = ComposeState::initial(reply());
        expected.error = QStringLiteral("Falha no envio.");
        expected.unauthorized = unauthorized;
        QCOMPARE(f.cubit.state(), expected);
        // The draft is untouched and can be sent again.
        f.compose.calls.preset(QStringLiteral("id"));
        awaitTask(f.cubit.send());
        QCOMPARE(f.cubit.state().status, ComposeStatus::sent);
        QCOMPARE(f.cubit.state().error, std::nullopt);
        // The fake stores the draft before it waits for the result, so the failed attempt counts
        // as well.
        QCOMPARE(f.compose.sent.size(), 2);
        QCOMPARE(f.compose.sent.last(), reply());
    }

    // The text of a ProtocolError is not shown. The user gets a general message about the server's
    // answer, and the session does not count as rejected.
    void malformedAnswerReturnsToEditing()
    {
        Fixture f(reply());
        f.compose.calls.preset(std::make_exception_ptr(ProtocolError(QStringLiteral("no message_id"))));
        awaitTask(f.cubit.send());
        ComposeState expected = ComposeState::initial(reply());
        expected.error = QStringLiteral("Resposta inválida do servidor.");
        QCOMPARE(f.cubit.state(), expected);
        // Not stuck in sending: the same draft goes out on the next try.
        f.compose.calls.preset(QStringLiteral("id"));
        awaitTask(f.cubit.send());
        QCOMPARE(f.cubit.state().status, ComposeStatus::sent);
        QCOMPARE(f.compose.sent.size(), 2);
        QCOMPARE(f.compose.sent.last(), reply());
    }

    void closedOrDeletedWhileWaiting_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("sending"); // else picking files
        QTest::addColumn<bool>("fails");
        QTest::newRow("send, closed") << false << true << false;
        QTest::newRow("send, deleted") << true << true << false;
        QTest::newRow("send fails, deleted") << true << true << true;
        QTest::newRow("pick, closed") << false << false << false;
        QTest::newRow("pick, deleted") << true << false << false;
    }
    // The answer arrives when the cubit is closed or no longer exists. A closed cubit must publish
    // nothing, and a deleted one must not be touched by its resumed coroutine.
    void closedOrDeletedWhileWaiting()
    {
        QFETCH(bool, deleteIt);
        QFETCH(bool, sending);
        QFETCH(bool, fails);
        FakeComposeRepository compose;
        FakeContactsRepository contacts;
        FakeAttachmentPicker picker;
        // Created on the heap so that it can be deleted while its coroutine is suspended. The
        // fakes are locals of the test and outlive it, since they still have to deliver the
        // answer.
        auto *cubit = new ComposeCubit(compose, contacts, picker, reply(), {});
        QCoro::Task<void> task = sending ? cubit->send() : cubit->addAttachments();
        // Taken after the call has started, so for a send this snapshot already includes the
        // sending status, which must then stay as it is after close().
        const ComposeState before = cubit->state();
        QSignalSpy changed(cubit, &CubitBase::changed);
        if (deleteIt)
            delete cubit;
        else
            cubit->close();
        if (sending) {
            if (fails)
                compose.calls.answer(Failure(QStringLiteral("x"), true));
            else
                compose.calls.answer(QStringLiteral("id"));
        } else {
            picker.calls.answer(QList<OutgoingAttachment>{file("a.pdf", 10)});
        }
        // The task must still finish when the cubit is gone. Otherwise whoever awaits it would
        // wait forever.
        awaitTask(std::move(task));
        // After a deletion there is no state left to compare, so the finished task is the whole
        // check.
        if (!deleteIt) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(cubit->state(), before);
            delete cubit;
        }
    }
};

// No widgets are used, so a core application is enough. It supplies the event loop for the awaited
// tasks.
QTEST_GUILESS_MAIN(ComposeCubitTest)
#include "test_compose_cubit.moc"
