// The floating compose window over a mailbox screen's area, the launcher's choice between it and
// the compose page, and the page in a narrow window.
#include "app/features/compose/presentation/compose_ui_fixture.h"
#include "core/views/dialog.h"
#include "core/views/icon_button.h"
#include "features/compose/presentation/compose_launcher.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/pages/compose_page.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_title_bar.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/presentation/views/recipient_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The text starts with two line breaks before the quote, which leaves room for the answer at
// position 0.
Draft replyTo(const QString &email)
{
    Draft draft;
    draft.mode = ComposeMode::reply;
    draft.to = {Address{QStringLiteral("Ana"), email}};
    draft.subject = QStringLiteral("Re: Oi");
    draft.text = QStringLiteral("\n\n> Oi");
    draft.source = MessageRef{QStringLiteral("INBOX"), 3};
    return draft;
}

// The dialog the discard guard opened, once it is there.
Dialog *discardDialog()
{
    // The guard's dialog is a top-level window, so it is looked up by object name among all of
    // them. Hidden ones are skipped, so a dialog that has closed but still exists counts as gone.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("discard-dialog") && widget->isVisible())
            return static_cast<Dialog *>(widget);
    }
    return nullptr;
}

// Waits for the dialog and presses one of its two buttons. A failed check returns from this helper
// alone, and the calling test continues.
void answerDiscard(bool discard)
{
    Dialog *dialog = nullptr;
    QTRY_VERIFY((dialog = discardDialog()) != nullptr);
    auto *button = dialog->findChild<QAbstractButton *>(discard ? "discard-confirm" : "discard-keep");
    QVERIFY(button);
    button->click();
}

} // namespace

class ComposeWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Takes one window through normal, minimised and enlarged, and checks at the end that form,
    // text and attachment are still the same.
    void statesKeepTheSameForm()
    {
        ComposeScreen screen;
        // Built after the screen, so it is destroyed while the area and the host it follows still
        // exist. The other tests keep this order too.
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        QVERIFY(!window.isVisible());

        QVERIFY(screen.host.open(Draft::newMessage()));
        QVERIFY(window.isVisible());
        // The frame sits 24 px from the right edge and on the bottom edge: x = 616 and y = 160.
        QCOMPARE(window.frameGeometryInArea(), QRect(1200 - 24 - 560, 800 - 640, 560, 640));
        QCOMPARE(window.titleBar()->findChild<QLabel *>("compose-title")->text(), QStringLiteral("Nova mensagem"));
        // Turns null if the form is deleted, so the checks below would notice a form that was
        // built anew.
        QPointer<ComposeForm> form = window.form();
        // Something typed, to see that it survives every state.
        QTest::keyClicks(form->subject(), QStringLiteral("Relatorio"));
        screen.picker.calls.preset(QList<OutgoingAttachment>{file("a.pdf", 2048)});
        form->findChild<QAbstractButton *>("compose-attach")->click();
        QTRY_COMPARE(window.session()->cubit().state().draft.attachments.size(), 1);

        // Minimised: only the title bar, docked at the bottom; the form is kept, hidden.
        window.titleBar()->minimizeButton()->click();
        QVERIFY(screen.host.state().minimized);
        // Only the 48 px of the bar are left, at y = 752; the width and the right margin do not
        // change.
        QCOMPARE(window.frameGeometryInArea(), QRect(1200 - 24 - 560, 800 - 48, 560, 48));
        QVERIFY(form && !form->isVisible());
        QCOMPARE(window.titleBar()->minimizeButton()->toolTip(), QStringLiteral("Abrir"));
        // A click on the bar brings it back.
        QTest::mouseClick(window.titleBar(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(!screen.host.state().minimized);
        QVERIFY(form->isVisible());

        // Enlarged over the dimmed backdrop, centred.
        window.titleBar()->maximizeButton()->click();
        QWidget *backdrop = window.findChild<QWidget *>("compose-backdrop");
        QVERIFY(backdrop && backdrop->isVisible());
        // The window itself now covers the whole area to carry the backdrop. The frame is the
        // smaller part drawn on top, with 50 px free at each side and 32 above and below.
        QCOMPARE(window.geometry(), screen.area->rect());
        QCOMPARE(window.frameGeometryInArea(), QRect((1200 - 1100) / 2, (800 - 736) / 2, 1100, 736));
        QCOMPARE(window.titleBar()->maximizeButton()->toolTip(), QStringLiteral("Sair da tela cheia"));
        // A click on the bar does nothing while enlarged; Escape in the form restores.
        QTest::mouseClick(window.titleBar(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(screen.host.state().maximized);
        // While enlarged, Escape only goes back to the normal size. In a window of normal size the
        // same key starts closing it.
        QTest::keyClick(form->subject(), Qt::Key_Escape);
        QVERIFY(!screen.host.state().maximized);
        window.titleBar()->maximizeButton()->click();
        // The frame begins at (50, 32), so (5, 5) is on the backdrop.
        QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!screen.host.state().maximized);
        QVERIFY(!backdrop->isVisible());

        QCOMPARE(window.form(), form.data());
        QCOMPARE(form->subject()->text(), QStringLiteral("Relatorio"));
        // The cubit must agree with the widgets, as its draft is what gets sent.
        QCOMPARE(window.session()->cubit().state().draft.subject, QStringLiteral("Relatorio"));
        QCOMPARE(window.session()->cubit().state().draft.attachments.size(), 1);
    }

    void sizeStaysWithinTheArea_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("default") << QSize(560, 640) << QSize(1200, 800) << QSize(560, 640);
        QTest::newRow("below the minimum") << QSize(100, 100) << QSize(1200, 800) << QSize(400, 320);
        // The margins are 24 px at both sides and 24 at the top: 1200 - 48 = 1152 and 800 - 24 =
        // 776.
        QTest::newRow("larger than the area") << QSize(5000, 5000) << QSize(1200, 800) << QSize(1152, 776);
        // The margins would leave 252 x 176 here. The minimum wins over that, so the window may be
        // larger than its area.
        QTest::newRow("area smaller than the minimum") << QSize(560, 640) << QSize(300, 200) << QSize(400, 320);
    }
    void sizeStaysWithinTheArea()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, area);
        QFETCH(QSize, drawn);
        ComposeScreen screen(area);
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        // The size is stored before any draft is open, and is fitted to the area when the window
        // is drawn.
        screen.host.resize(stored.width(), stored.height());
        QVERIFY(screen.host.open(Draft::newMessage()));
        QCOMPARE(window.frameGeometryInArea().size(), drawn);
        // Anchored 24 px from the right edge, on the bottom edge.
        QCOMPARE(window.frameGeometryInArea().right(), area.width() - 24 - 1);
        QCOMPARE(window.frameGeometryInArea().bottom(), area.height() - 1);
        QCOMPARE(screen.host.state().width, double(stored.width())); // the request stays
    }

    void followsTheAreaAndItsSiblings()
    {
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        QVERIFY(screen.host.open(Draft::newMessage()));
        screen.resize({900, 600});
        // Only the height is limited: 600 - 24 = 576, which puts the top at 24. The 560 px of
        // width still fit.
        QCOMPARE(window.frameGeometryInArea(), QRect(900 - 24 - 560, 600 - 576, 560, 576));
        screen.resize({1300, 900});
        // The height returns to 640, because fitting the window to a small area does not overwrite
        // the stored size.
        QCOMPARE(window.frameGeometryInArea(), QRect(1300 - 24 - 560, 900 - 640, 560, 640));
        // A sibling added to the area later goes under the window.
        auto *late = new QWidget(screen.area);
        late->setGeometry(screen.area->rect());
        late->show();
        // Qt puts a new child on top of its siblings, so the window has to raise itself again.
        // That happens after the child is added, so it is waited for.
        QTRY_COMPARE(screen.area->childAt(window.frameGeometryInArea().center()) != late, true);
        // Outside what the window draws, clicks reach the area's content.
        QCOMPARE(screen.area->childAt(QPoint(10, 10)), late);
    }

    // The frame is fixed at its bottom right, so dragging up or left makes it larger. The corner
    // row moves 40 left and 60 down: 560 + 40 = 600 and 640 - 60 = 580.
    void resizeHandles_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("top up") << "compose-resize-top" << QPoint(0, -50) << QSize(560, 690);
        QTest::newRow("top far up stops at H - 24") << "compose-resize-top" << QPoint(0, -2000) << QSize(560, 776);
        QTest::newRow("left far right stops at 400") << "compose-resize-left" << QPoint(2000, 0) << QSize(400, 640);
        QTest::newRow("corner") << "compose-resize-corner" << QPoint(-40, 60) << QSize(600, 580);
    }
    void resizeHandles()
    {
        QFETCH(QString, handle);
        QFETCH(QPoint, drag);
        QFETCH(QSize, expected);
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        QVERIFY(screen.host.open(Draft::newMessage()));
        auto *grip = window.findChild<QWidget *>(handle);
        QVERIFY(grip && grip->isVisible());
        const QPoint start(3, 3);
        QTest::mousePress(grip, Qt::LeftButton, {}, start);
        // A move event names no button of its own and lists the held one separately. Building it
        // by hand makes sure the grip sees the left button as pressed.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + drag), grip->mapToGlobal(QPointF(start + drag)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, start + drag);
        // A drag stores the limited size, not the distance pulled: 2000 px up gives 776. A direct
        // resize() on the host keeps the number it was given.
        QCOMPARE(QSize(int(screen.host.state().width), int(screen.host.state().height)), expected);
        QCOMPARE(window.frameGeometryInArea().size(), expected);
        // Closing and reopening keeps the last size.
        screen.host.dismiss();
        QVERIFY(screen.host.open(Draft::newMessage()));
        QCOMPARE(window.frameGeometryInArea().size(), expected);
        // Minimised, there is nothing to drag.
        screen.host.toggleMinimized();
        // The window now shows its bar alone, so the grip must be gone as well.
        QVERIFY(!grip->isVisible());
    }

    void closingAsksOnlyWhenSomethingWouldBeLost()
    {
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        // Untouched: closes at once.
        QVERIFY(screen.host.open(Draft::newMessage()));
        window.titleBar()->closeButton()->click();
        // Closing passes through the discard check, which may finish later even when nothing is
        // asked.
        QTRY_VERIFY(!screen.host.state().draft);
        QVERIFY(!window.isVisible());

        // A subject typed: the guard asks; keeping on writing keeps everything.
        QVERIFY(screen.host.open(Draft::newMessage()));
        QTest::keyClicks(window.form()->subject(), QStringLiteral("Oi"));
        // Escape takes the same guarded way out as the close button used further down.
        QTest::keyClick(window.form()->subject(), Qt::Key_Escape);
        answerDiscard(false);
        // Waits until the dialog has gone, so that the next answer cannot go to the old one.
        QTRY_VERIFY(!discardDialog());
        QVERIFY(screen.host.state().draft);
        QCOMPARE(window.form()->subject()->text(), QStringLiteral("Oi"));
        // Discarding closes it.
        window.titleBar()->closeButton()->click();
        answerDiscard(true);
        QTRY_VERIFY(!screen.host.state().draft);
    }

    // The host refuses a second draft, so the launcher must first get the open one discarded and
    // then open the new one. The id shows which draft is in the window.
    void aSecondDraftReplacesOnlyWhatCanBeLost()
    {
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        const MailboxScope scope = screen.scope();

        // Untouched first window: the reply simply takes its place.
        startCompose(screen.area, scope, Draft::newMessage());
        QCOMPARE(screen.host.state().id, 1);
        startCompose(screen.area, scope, replyTo(QStringLiteral("ana@x.com")));
        // A higher id proves that the first window was closed and another opened. No dialog has to
        // be answered for it.
        QTRY_COMPARE(screen.host.state().id, 2);
        QCOMPARE(screen.host.state().draft->mode, ComposeMode::reply);
        QCOMPARE(window.titleBar()->findChild<QLabel *>("compose-title")->text(), QStringLiteral("Responder"));

        // Edited (minimised meanwhile): it comes back and the guard asks; "keep writing" keeps it.
        QTest::keyClicks(window.form()->body(), QStringLiteral("Tudo certo."));
        screen.host.toggleMinimized();
        startCompose(screen.area, scope, Draft::newMessage());
        // Checked before the question is answered: the window comes back first, so the user can
        // see what would be lost.
        QVERIFY(!screen.host.state().minimized);
        answerDiscard(false);
        QTRY_VERIFY(!discardDialog());
        QCOMPARE(screen.host.state().id, 2);
        // The quote follows the typed words, so the beginning alone is compared.
        QVERIFY(window.session()->cubit().state().draft.text.startsWith(QStringLiteral("Tudo certo.")));

        // Asked again and confirmed: the new message replaces it.
        startCompose(screen.area, scope, Draft::newMessage());
        answerDiscard(true);
        QTRY_COMPARE(screen.host.state().id, 3);
        QCOMPARE(screen.host.state().draft->mode, ComposeMode::newMessage);
        // Nothing of the edited reply may carry over into the new message.
        QVERIFY(window.session()->cubit().state().draft.text.isEmpty());
    }

    void sentClosesWithTheConfirmation()
    {
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        QVERIFY(screen.host.open(replyTo(QStringLiteral("ana@x.com"))));
        // A reply starts in the body, above the quote.
        QTRY_COMPARE(QApplication::focusWidget(), window.form()->body());
        QCOMPARE(window.form()->body()->textCursor().position(), 0);
        QTest::keyClicks(window.form()->body(), QStringLiteral("Combinado."));
        // Ctrl+Enter sends.
        QTest::keyClick(window.form()->body(), Qt::Key_Return, Qt::ControlModifier);
        // The send is left unanswered at first, which allows the draft that was passed on to be
        // checked before the window closes.
        QCOMPARE(screen.compose.calls.open(), 1);
        // The typed word goes in at position 0, and the two line breaks and the quote follow
        // unchanged.
        QCOMPARE(screen.compose.sent.last().text, QStringLiteral("Combinado.\n\n> Oi"));
        screen.compose.calls.answer(QStringLiteral("id-1"));
        QTRY_VERIFY(!screen.host.state().draft);
        QCOMPARE(screen.snackBars->message(), std::optional<QString>(QStringLiteral("Mensagem enviada")));
    }

    // Tab goes from the recipients to the subject, the body and the send button, with no stop in
    // between. In the body it must move on rather than insert a tab.
    void keyboardOrder()
    {
        ComposeScreen screen;
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        QVERIFY(screen.host.open(Draft::newMessage()));
        ComposeForm *form = window.form();
        QLineEdit *to = form->recipients(int(RecipientKind::to))->input();
        QTRY_COMPARE(QApplication::focusWidget(), to);
        QWidget *expected[] = {form->subject(), form->body(), form->sendButton()};
        for (QWidget *next : expected) {
            // The key goes to whatever has the focus now, so a wrong step shows up at the field
            // where it happens.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // At 700 px the launcher puts the draft on a page of its own. Leaving that page must follow
    // the same rules for asking as closing the window.
    void narrowWindowOpensThePage()
    {
        ComposeScreen screen({700, 800});
        // Accounts are set before anything is opened, as the launcher takes the sender from them.
        screen.withAccounts(QStringLiteral("eu@gmail.com"));
        ComposeWindow window(screen.scope(), screen.area);
        screen.show();
        startCompose(screen.area, screen.scope(), replyTo(QStringLiteral("ana@x.com")));
        // The host stays empty, so the floating window does not show the draft a second time.
        QVERIFY(!screen.host.state().draft);
        auto *page = qobject_cast<ComposePage *>(screen.navigator->top());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel *>("compose-title")->text(), QStringLiteral("Responder"));
        // The launcher filled in the open mailbox as sender before the session started, so an
        // untouched reply leaves at once.
        QCOMPARE(page->session()->cubit().state().draft.from, std::optional<QString>("eu@gmail.com"));
        QCOMPARE(page->findChild<QAbstractButton *>("from")->text(), QStringLiteral("eu@gmail.com"));
        page->backButton()->click();
        // A depth of 1 means that just the page below is left on the navigator.
        QTRY_COMPARE(screen.navigator->depth(), 1);

        // Something typed: going back (Escape) asks first.
        startCompose(screen.area, screen.scope(), Draft::newMessage());
        // Looked up again, because the first page has left the navigator and its pointer must not
        // be used any more.
        page = qobject_cast<ComposePage *>(screen.navigator->top());
        QVERIFY(page);
        QTest::keyClicks(page->form()->subject(), QStringLiteral("Oi"));
        QTest::keyClick(page->form()->subject(), Qt::Key_Escape);
        answerDiscard(false);
        QTRY_VERIFY(!discardDialog());
        // The same page must still be on top after the choice to keep writing.
        QCOMPARE(screen.navigator->top(), page);
        page->backButton()->click();
        answerDiscard(true);
        QTRY_COMPARE(screen.navigator->depth(), 1);
    }
};

// These tests show real widgets and move the focus, so they need a full QApplication.
QTEST_MAIN(ComposeWindowTest)
#include "test_compose_window.moc"
