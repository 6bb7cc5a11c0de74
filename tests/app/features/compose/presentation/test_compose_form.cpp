// The compose form over a real state holder and fake services: recipient chips, pasted lists,
// suggestions from the keyboard, attachment chips and the error strip.
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "core/failure.h"
#include "core/views/button.h"
#include "core/views/chip.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/views/attachment_chips.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/error_strip.h"
#include "features/compose/presentation/views/recipient_field.h"
#include "features/compose/presentation/views/suggestion_list.h"
#include "support/await_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The fakes come before the cubit that works on them, and the window after both. Members are
// destroyed in reverse, so the window and its form go first, then the cubit, then the fakes. Keep
// this order when adding members, or the form could outlive the state it shows.
struct Fixture
{
    FakeComposeRepository compose;
    FakeContactsRepository contacts;
    FakeAttachmentPicker picker;
    ComposeCubit cubit;
    QWidget window;
    // Owned by the window, which is passed as its parent, so the fixture never deletes it.
    ComposeForm *form;
    int discards = 0;

    explicit Fixture(Draft draft = Draft::newMessage())
        : cubit(compose, contacts, picker, std::move(draft), {})
    {
        form = new ComposeForm(cubit, [this] { ++discards; }, &window);
        window.resize(640, 600);
        form->resize(window.size());
        window.show();
        window.activateWindow();
        // Focus changes are delivered reliably only in an active window, and most tests here rest
        // on them. When this check fails it returns from the constructor alone: the test is marked
        // as failed, but its body still runs.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // The form finds its recipient rows by number, and that number is the enum's own value.
    RecipientField *field(RecipientKind kind = RecipientKind::to) const { return form->recipients(int(kind)); }

    // Reads the texts from the chip widgets and not from the draft, so a test can check that the
    // two agree.
    QStringList chipTexts(RecipientKind kind = RecipientKind::to) const
    {
        QStringList texts;
        for (Chip *chip : field(kind)->chips())
            texts << chip->text();
        return texts;
    }
};

// The id is the same for all contacts made here, so tests tell them apart by name and address.
Contact contact(const QString &name, QStringList emails)
{
    return Contact{QStringLiteral("1"), name, std::move(emails), QString()};
}

} // namespace

class ComposeFormTest : public QObject
{
    Q_OBJECT

private slots:
    // A row gives the text inserted, the chips it must produce and what must stay in the input.
    void typedAndPastedAddressesBecomeChips_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("left");
        QTest::newRow("one, then a comma") << "bob@y.com," << QStringList{"bob@y.com"} << "";
        QTest::newRow("named, then a semicolon") << "Ana <ana@x.com>;" << QStringList{"Ana"} << "";
        // The last piece has no separator after it and still becomes a chip, since the text
        // arrives as one edit. A named address shows its name, a bare one the address itself.
        QTest::newRow("pasted list") << "Ana <ana@x.com>, bob@y.com; c@z.com" << QStringList{"Ana", "bob@y.com", "c@z.com"}
                                     << "";
        // Good pieces become chips even when bad ones stand between them. The bad ones stay for
        // the user to correct, joined with a comma and a space whatever separated them before:
        // "nada" and "x@" give "nada, x@".
        QTest::newRow("pasted list with bad pieces") << "Ana <ana@x.com>, nada, bob@y.com; x@" << QStringList{"Ana", "bob@y.com"}
                                                     << "nada, x@";
        // The separator is consumed even though no chip comes of it.
        QTest::newRow("only a bad piece") << "nada," << QStringList{} << "nada";
    }
    void typedAndPastedAddressesBecomeChips()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, chips);
        QFETCH(QString, left);
        Fixture f;
        QLineEdit *input = f.field()->input();
        input->setFocus();
        // A paste is one edit with the whole text.
        input->insert(typed);
        QCOMPARE(f.chipTexts(), chips);
        QCOMPARE(input->text(), left);
        // The draft must hold as many recipients as there are chips, so a rejected piece never
        // reaches it.
        QCOMPARE(f.cubit.state().draft.to.size(), chips.size());
    }

    void inputSharesTheChipsLineWhileItFits()
    {
        Fixture f;
        QLineEdit *input = f.field()->input();
        input->setFocus();
        input->insert(QStringLiteral("ana@x.com, bob@y.com,"));
        QCOMPARE(f.chipTexts().size(), 2);
        QWidget *area = input->parentWidget();
        // Compares vertical centres, because the input and a chip need not be equally high; 2
        // pixels absorb the rounding.
        auto sameLine = [&] { return qAbs(input->geometry().center().y() - f.field()->chips().last()->geometry().center().y()) <= 2; };
        // Beside the chips, up to the field's end.
        QTRY_VERIFY(sameLine());
        QVERIFY(input->x() > f.field()->chips().last()->geometry().right());
        // Both sides use QRect::right(), which is the last pixel inside the rectangle, so they
        // compare without a correction of one.
        QCOMPARE(input->geometry().right(), area->contentsRect().right());

        // Typed text longer than the room left: the input takes a line of its own.
        QTest::keyClicks(input, QString(60, QLatin1Char('a')));
        // The layout is redone after the keystrokes, so the new position is waited for. The checks
        // below can then read the geometry directly.
        QTRY_VERIFY(!sameLine());
        QVERIFY(input->y() > f.field()->chips().last()->geometry().bottom());
        QCOMPARE(input->x(), area->contentsRect().left());
    }

    // Follows one field through the ways an address is committed without a separator, then through
    // removal, checking chips and draft at the end.
    void enterOrLeavingCommitsAndChipsRemove()
    {
        Fixture f;
        QLineEdit *input = f.field()->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("ana@x.com"));
        // Without a separator the typed text is still only text, however complete the address
        // looks.
        QCOMPARE(f.chipTexts(), QStringList());
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(f.chipTexts(), QStringList{"ana@x.com"});
        // Enter must not move the focus, so that the next address can be typed straight away.
        QCOMPARE(QApplication::focusWidget(), input);
        QTest::keyClicks(input, QStringLiteral("bob@y.com"));
        // Moving the focus to the subject makes the field commit what is left in it.
        f.form->subject()->setFocus();
        QCOMPARE(f.chipTexts(), (QStringList{"ana@x.com", "bob@y.com"}));
        QCOMPARE(f.field()->chips().first()->toolTip(), QStringLiteral("ana@x.com"));

        // The chip's remove control.
        Chip *first = f.field()->chips().first();
        // The remove control is an area painted within the chip and not a widget of its own, so
        // the click goes to the chip at the centre of that rectangle.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->removeRect().center());
        QCOMPARE(f.chipTexts(), QStringList{"bob@y.com"});
        // An address typed without a name is stored with an empty name, not with the address
        // repeated as the name.
        QCOMPARE(f.cubit.state().draft.to, (QList<Address>{Address{QString(), "bob@y.com"}}));
    }

    // Walks the whole path of a suggestion: keystrokes start a lookup, the fake holds it open
    // until the test answers, and the keyboard then picks from the list or closes it.
    void suggestionsFromTheKeyboard()
    {
        Fixture f;
        QLineEdit *input = f.field()->input();
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("a"));
        QCOMPARE(f.contacts.calls.open(), 0); // one character asks nothing
        QTest::keyClicks(input, QStringLiteral("n"));
        QCOMPARE(f.contacts.calls.labels.last(), QStringLiteral("an|8"));
        f.contacts.calls.answer(QList<Contact>{contact("Ana Lima", {"ana@x.com", "ana@casa.com"}),
                                               contact(QString(), {"anb@y.com"})});
        SuggestionList *list = f.field()->suggestionList();
        QTRY_VERIFY(list->isVisible());
        // Options are addresses, not contacts: two for Ana Lima and one for the contact without a
        // name.
        QCOMPARE(list->options().size(), 3);
        QCOMPARE(SuggestionList::initialOf(list->options().at(0)), QStringLiteral("A"));
        // Down moves the highlight, Up wraps, Enter takes the highlighted address.
        QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Down);
        // Three steps over three options end on index 0, so the highlight starts on the first
        // option and goes 0, 1, 2, 0.
        QCOMPARE(list->currentIndex(), 0);
        QTest::keyClick(input, Qt::Key_Up);
        // Up from index 0 wraps to 2. The next Up gives 1, which is Ana's second address, and
        // Enter takes that one.
        QCOMPARE(list->currentIndex(), 2);
        QTest::keyClick(input, Qt::Key_Up);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(f.cubit.state().draft.to, (QList<Address>{Address{"Ana Lima", "ana@casa.com"}}));
        // Taking a suggestion clears the typed "an", so it cannot also be committed as a bad
        // address.
        QCOMPARE(input->text(), QString());
        QVERIFY(!list->isVisible());
        QCOMPARE(QApplication::focusWidget(), input);

        // An answer for text that changed meanwhile is not shown.
        QTest::keyClicks(input, QStringLiteral("bo"));
        // Two lookups are now open, one for "bo" and one for "bob". The answers below are given in
        // that order, so the first one is already out of date.
        QTest::keyClicks(input, QStringLiteral("b"));
        f.contacts.calls.answer(QList<Contact>{contact("Bo", {"bo@y.com"})});
        QVERIFY(!list->isVisible());
        f.contacts.calls.answer(QList<Contact>{contact("Bob", {"bob@y.com"})});
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->options(), (QList<Address>{Address{"Bob", "bob@y.com"}}));
        // Escape closes the list and leaves the text.
        QTest::keyClick(input, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QCOMPARE(input->text(), QStringLiteral("bob"));
    }

    // Covers both ways the copy fields appear: through the button on an empty draft, and at once
    // when the draft already has a copy recipient.
    void ccAndBccStayOnceShown()
    {
        Fixture f;
        QVERIFY(!f.field(RecipientKind::cc)->isVisible());
        auto *show = f.form->findChild<QAbstractButton *>("show-cc-bcc");
        // The null test comes first, so a renamed button fails the check instead of crashing it.
        QVERIFY(show && show->isVisible());
        show->click();
        QVERIFY(f.field(RecipientKind::cc)->isVisible());
        QVERIFY(f.field(RecipientKind::bcc)->isVisible());
        QVERIFY(!show->isVisible());

        Draft replyAll;
        replyAll.mode = ComposeMode::replyAll;
        replyAll.cc = {Address{QString(), "bia@x.com"}};
        // No button is clicked here: the recipient in the draft is enough to show the field.
        Fixture copies(replyAll);
        QVERIFY(copies.field(RecipientKind::cc)->isVisible());
        QCOMPARE(copies.chipTexts(RecipientKind::cc), QStringList{"bia@x.com"});
    }

    void errorStripTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer"); // 0: no send; 1: Failure; 2: malformed answer
        QTest::addColumn<QString>("error");
        QTest::newRow("no recipient") << "" << 0 << "Informe pelo menos um destinatário.";
        // The separator turns the first address into a chip, and "nada" stays in the input.
        // Sending tries to commit it, fails and names that piece in the error.
        QTest::newRow("bad address") << "ana@x.com; nada" << 0 << "Endereço inválido: nada";
        QTest::newRow("service failure") << "ana@x.com" << 1 << "Sem conexão com o servidor.";
        QTest::newRow("malformed answer") << "ana@x.com" << 2 << "Resposta inválida do servidor.";
    }
    void errorStripTexts()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QString, error);
        Fixture f;
        ErrorStrip *strip = f.form->errorStrip();
        QVERIFY(!strip->isVisible());
        // Typed without leaving the field: sending commits it first.
        QTest::keyClicks(f.field()->input(), typed);
        // The outcome is set before the click, so the fake can answer as soon as the cubit calls
        // it. Rows with 0 set nothing, as the form must stop before sending.
        if (answer == 1)
            f.compose.calls.preset(Failure::noConnection());
        // The exception's own text is technical. The strip must show the general message of the
        // row instead.
        if (answer == 2)
            f.compose.calls.preset(std::make_exception_ptr(ProtocolError(QStringLiteral("sem message_id"))));
        f.form->sendButton()->click();
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(strip->text(), error);
        // After an error the button has its first label back and is enabled, so the user can
        // correct the draft and send again.
        QCOMPARE(f.form->sendButton()->text(), QStringLiteral("Enviar"));
        QVERIFY(f.form->sendButton()->isEnabled());
    }

    // No outcome is set beforehand, so the send stays open and the form can be examined while it
    // waits.
    void sendingDisablesTheButtons()
    {
        Fixture f;
        f.field()->input()->insert(QStringLiteral("ana@x.com,"));
        f.form->sendButton()->click();
        QCOMPARE(f.form->sendButton()->text(), QStringLiteral("Enviando"));
        for (const char *name : {"compose-send", "compose-attach", "compose-discard"})
            QVERIFY2(!f.form->findChild<QWidget *>(name)->isEnabled(), name);
        // Lets the open send finish and waits for the final state, so that no task is left half
        // done when the fixture goes away.
        f.compose.calls.answer(QStringLiteral("id"));
        QTRY_COMPARE(f.cubit.state().status, ComposeStatus::sent);
    }

    void attachmentChips()
    {
        Draft forward;
        forward.mode = ComposeMode::forward;
        forward.forwardedAttachments = {QStringLiteral("contrato.pdf")};
        Fixture f(forward);
        f.picker.calls.preset(QList<OutgoingAttachment>{file("nota.txt", 1536), file("foto.png", 1572864)});
        f.form->findChild<QAbstractButton *>("compose-attach")->click();
        // One forwarded attachment and two picked files, with the forwarded one in front.
        QTRY_COMPARE(f.form->attachmentChips()->chips().size(), 3);
        const QList<Chip *> chips = f.form->attachmentChips()->chips();
        QCOMPARE(chips.at(0)->text(), QStringLiteral("contrato.pdf"));
        QCOMPARE(chips.at(0)->toolTip(), QStringLiteral("Anexo da mensagem original"));
        QVERIFY(!chips.at(0)->isRemovable());
        // 1536 bytes are 1.5 KB, shown as a whole number, 2. The megabytes below keep one decimal:
        // 1572864 / 1048576 = 1.5.
        QCOMPARE(chips.at(1)->text(), QStringLiteral("nota.txt (2 KB)"));
        QCOMPARE(chips.at(2)->text(), QStringLiteral("foto.png (1.5 MB)"));
        // Under a short text they sit at the bottom of the form, by the buttons.
        QWidget *strip = f.form->attachmentChips();
        QTRY_VERIFY(strip->parentWidget()->height() - strip->geometry().bottom() <= 16);
        QTest::mouseClick(chips.at(1), Qt::LeftButton, {}, chips.at(1)->removeRect().center());
        // Removing "nota.txt" leaves one, because forwarded attachments are kept in a list of
        // their own and are not counted here.
        QCOMPARE(f.cubit.state().draft.attachments.size(), 1);
        QCOMPARE(f.cubit.state().draft.attachments.first().filename, QStringLiteral("foto.png"));
        // The discard button runs the frame's discard.
        f.form->findChild<QAbstractButton *>("compose-discard")->click();
        QCOMPARE(f.discards, 1);
    }

    void droppedFilesAreReadAndLimited()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath(QStringLiteral("small.txt"));
        QFile out(small);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(3000, 'a'));
        // Closing writes out the buffered bytes; without it the form could read a shorter file.
        out.close();
        Fixture f;
        // Dragged from a file manager: entering is accepted, the drop attaches.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(small)});
        const QPointF at(f.form->rect().center());
        // Both events only point to the mime data, so it has to outlive them. They are sent
        // directly, which needs no real drag from the system.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.form, &drop);
        QVERIFY(drop.isAccepted());
        // The drop returns before the file has been read, so the attachment is waited for.
        QTRY_COMPARE(f.cubit.state().draft.attachments.size(), 1);
        const OutgoingAttachment &attached = f.cubit.state().draft.attachments.first();
        QCOMPARE(attached.filename, QStringLiteral("small.txt"));
        QCOMPARE(attached.contentType, QStringLiteral("text/plain"));
        QCOMPARE(attached.bytes, QByteArray(3000, 'a'));

        // Too big together: refused by size before anything is read, the draft unchanged.
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        QFile large(big);
        QVERIFY(large.open(QIODevice::WriteOnly));
        // Sets the length without writing the contents. With the 3000 bytes already attached, the
        // total is 3000 over the limit.
        QVERIFY(large.resize(ComposeCubit::attachmentLimit));
        large.close();
        f.form->attachFiles({big});
        QTRY_COMPARE(f.cubit.state().error, std::optional<QString>(ComposeCubit::tooLargeText));
        QCOMPARE(f.cubit.state().draft.attachments.size(), 1);

        // A file that cannot be read says so.
        f.form->attachFiles({dir.filePath(QStringLiteral("missing.txt"))});
        // Compares the beginning only, as more text may follow it. The error of the previous step
        // does not match, so this waits for the new one.
        QTRY_VERIFY(f.cubit.state().error.value_or(QString()).startsWith(QStringLiteral("Não foi possível ler o arquivo")));
        QCOMPARE(f.cubit.state().draft.attachments.size(), 1);
    }
};

// Creates a QApplication, which the widgets need. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ComposeFormTest)
#include "test_compose_form.moc"
