// The message list: what each row shows in its two forms, the clicks on its painted controls,
// the keyboard, the list states, live updates without a reset, infinite scroll and the pull to
// refresh.
#include "mailbox_fixture.h"

#include "core/views/label.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>

using namespace ostrel;
using namespace ostrel::test;


namespace {

using Control = MessageTileDelegate::Control;

// One size on each side of MessageTileDelegate::wideFrom. If both fell on the same side, the wide
// and the compact tests would exercise the same form.
const QSize kWide(1000, 600);
const QSize kNarrow(480, 600);

// The list keeps its rows, error, empty and loading pages in a stacked layout, so the current
// widget is the one the user sees. Tests compare it with the view, or with the parent of a label
// on the expected page.
QWidget *shownPage(MessageList *list)
{
    return list->findChild<QStackedLayout *>()->currentWidget();
}

// Runs up to messageCount() and not rowCount(), because the model may have a spinner row after the
// messages and that row has no message data.
QStringList column(MessageList *list, int role)
{
    QStringList values;
    for (int r = 0; r < list->model()->messageCount(); ++r)
        values.append(list->model()->index(r).data(role).toString());
    return values;
}

// controlRect gives an empty rectangle for a control that is not shown, and clicking its centre
// would hit an unrelated spot. QVERIFY returns from this helper alone: the failure is recorded but
// the calling test goes on.
void click(MessageList *list, const QRect &rect)
{
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void hover(MessageList *list, int row)
{
    // Sent straight to the viewport: QTest::mouseMove without buttons only moves the cursor.
    const QRect rect = list->view()->visualRect(list->model()->index(row));
    QWidget *viewport = list->view()->viewport();
    // A point in the row, left of its middle. visualRect is in viewport coordinates, so the point
    // serves as the local position and is mapped once for the global one.
    const QPointF at(rect.center().x() - 100, rect.center().y());
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Dark ink in a strip of a painted row: bold text leaves more of it than regular text.
int ink(const QImage &image, const QRect &strip)
{
    // The loops include the end values because QRect's bottom() and right() are the last pixels
    // inside it. A grey below 128 counts as ink, so the lighter edge pixels of smoothed text are
    // left out.
    int count = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return count;
}

} // namespace

// Tests fill the fake repository, call start() to load it into the cubit, and build a MessageList
// on the fixture's scope. Changing the repository's lists later does not touch the list by itself:
// it shows up after a sync, a reload or the next page. Rows run from the highest UID down, so
// after fill(folder, 5, 1) row 0 is UID 5 and row 4 is UID 1.
class MessageListTest : public QObject
{
    Q_OBJECT

private slots:
    // Delivers pending deleteLater() calls between cases, so that widgets of one test do not live
    // on into the next.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Covers the fallbacks of a row: first sender's name, then the address, then "(sem
    // remetente)", and "(sem assunto)" for an empty subject. The spoken text joins the same values
    // with the date and adds "não lida" for unseen rows alone.
    void rowTexts_data()
    {
        QTest::addColumn<QList<Address>>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("shownSubject");
        QTest::addColumn<QString>("spoken");
        // Two senders, so the expected "Ana Souza" shows that the second is left out.
        const QList<Address> ana{{QStringLiteral("Ana Souza"), QStringLiteral("ana@exemplo.com")},
                                 {QStringLiteral("Bia"), QStringLiteral("bia@exemplo.com")}};
        const QList<Address> bare{{QString(), QStringLiteral("zeca@exemplo.com")}};
        QTest::newRow("name of the first sender") << ana << QStringLiteral("Reunião") << true << "Ana Souza"
                                                  << "Reunião" << "Ana Souza, Reunião, 02/03/2020";
        QTest::newRow("address when the name is empty") << bare << QStringLiteral("Oi") << false << "zeca@exemplo.com"
                                                        << "Oi" << "zeca@exemplo.com, Oi, 02/03/2020, não lida";
        QTest::newRow("no sender, no subject") << QList<Address>{} << QString() << true << "(sem remetente)"
                                               << "(sem assunto)" << "(sem remetente), (sem assunto), 02/03/2020";
    }
    void rowTexts()
    {
        QFETCH(QList<Address>, from);
        QFETCH(QString, subject);
        QFETCH(bool, seen);
        MailboxFixture f;
        MessageSummary summary = row(7, seen);
        summary.from = from;
        summary.subject = subject;
        // A fixed date in a past year, so the row shows it in full: 2 March 2020 reads
        // "02/03/2020" whenever the test runs.
        summary.date = QDateTime(QDate(2020, 3, 2), QTime(9, 30));
        f.repo.lists[f.inbox] = {summary};
        f.start();
        // The list is not put on screen: the texts come from the model, which already has its rows
        // when the list is built on a loaded cubit.
        MessageList list(f.scope);
        const QModelIndex index = list.model()->index(0);
        QTEST(index.data(MessageListModel::SenderRole).toString(), "sender");
        QTEST(index.data(MessageListModel::SubjectRole).toString(), "shownSubject");
        QTEST(index.data(Qt::AccessibleTextRole).toString(), "spoken");
        QCOMPARE(index.data(MessageListModel::KeyRole).toString(), QStringLiteral("msg-INBOX-7"));
        QCOMPARE(index.data(MessageListModel::CheckKeyRole).toString(), QStringLiteral("check-7"));
        QCOMPARE(index.data(MessageListModel::StarKeyRole).toString(), QStringLiteral("star-7"));
    }

    // Search results carry their own folder, and so does their key.
    void searchRowsAreKeyedByTheirFolder()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.repo.onMessages = [&f](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice(f.repo.lists.value(call.folder), call.page, call.pageSize);
            // Only search replies are altered, so the load done by start() keeps its folder. Index
            // 1 is UID 2, which is why the middle key alone names Archive. This reply does not
            // filter by the query, so all three rows come back.
            if (call.query)
                page.messages[1].folder = QStringLiteral("Archive");
            return page;
        };
        f.start();
        awaitTask(f.cubit->search(QStringLiteral("Assunto")));
        MessageList list(f.scope);
        QCOMPARE(column(&list, MessageListModel::KeyRole),
                 (QStringList{"msg-INBOX-3", "msg-Archive-2", "msg-INBOX-1"}));
    }

    // The weight follows the seen flag in both forms: the same texts painted unseen leave
    // more ink than painted seen.
    void unseenRowsArePaintedBold_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << kWide;
        QTest::newRow("compact") << kNarrow;
    }
    void unseenRowsArePaintedBold()
    {
        QFETCH(QSize, size);
        MailboxFixture f;
        MessageSummary unseen = row(2, false);
        unseen.subject = QStringLiteral("Relatório mensal de vendas");
        unseen.from = {Address{QStringLiteral("Mariana Costa"), QString()}};
        // A copy with the same sender, subject and date, so the weight of the text is what differs
        // in the painted rows. The UID has to differ for them to be two messages.
        MessageSummary seen = unseen;
        seen.uid = 1;
        seen.seen = true;
        f.repo.lists[f.inbox] = {unseen, seen};
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, size);
        const bool wide = size.width() >= MessageTileDelegate::wideFrom;
        QCOMPARE(list->view()->visualRect(list->model()->index(0)).height(),
                 wide ? MessageTileDelegate::wideHeight : MessageTileDelegate::compactHeight);
        // Only the wide form has a star button.
        QCOMPARE(list->controlRect(0, Control::star).isEmpty(), !wide);

        const QImage image = list->view()->viewport()->grab().toImage();
        const QRect first = list->view()->visualRect(list->model()->index(0));
        const QRect second = list->view()->visualRect(list->model()->index(1));
        const int textLeft = wide ? 80 : 72;
        // The strip has the same offset and size in both rows and is just moved to each row's top,
        // so the two counts compare like with like. Row rectangles match the pixels of the grabbed
        // image at a device pixel ratio of 1.
        const QRect strip(textLeft, 0, 360, first.height() - 1);
        // Asks for a clear margin, so small differences in painting do not pass as bold: if the
        // seen row has 1000 dark pixels, the unseen one needs more than 1150.
        QVERIFY2(ink(image, strip.translated(0, first.top())) > ink(image, strip.translated(0, second.top())) * 1.15,
                 "the unseen row should be bolder");
    }

    void clicksOpenOutsideCheckModeAndToggleInIt()
    {
        MailboxFixture f;
        f.fill(f.inbox, 5, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        QSignalSpy opened(list, &MessageList::openMessage);

        // Row 1 of UIDs 5 to 1 is UID 4. Nothing is checked yet, so the click opens the message.
        click(list, list->controlRect(1, Control::body));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<MessageSummary>().uid, 4);

        // The check control of row 2 checks UID 3, and that one check is what puts the list in
        // check mode.
        click(list, list->controlRect(2, Control::check));
        QCOMPARE(f.cubit->state().checked, QSet<qint64>{3});
        QVERIFY(list->model()->index(2).data(MessageListModel::CheckedRole).toBool());
        // In check mode a click on a row toggles it and opens nothing.
        click(list, list->controlRect(0, Control::body));
        QCOMPARE(f.cubit->state().checked, (QSet<qint64>{3, 5}));
        QCOMPARE(opened.count(), 1);
        // A second click on a checked row unchecks it: UID 3 leaves the set and UID 5 stays.
        click(list, list->controlRect(2, Control::body));
        QCOMPARE(f.cubit->state().checked, QSet<qint64>{5});
    }

    void compactAvatarTogglesAndLongPressChecks()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kNarrow);
        QSignalSpy opened(list, &MessageList::openMessage);
        // In the compact form the avatar takes the place of the check control, and clicking it
        // must not open the message.
        click(list, list->controlRect(0, Control::check));
        QCOMPARE(f.cubit->state().checked, QSet<qint64>{3});
        QCOMPARE(opened.count(), 0);
        // Leaves check mode, so the long press below starts from a list with nothing checked.
        f.cubit->setChecked({});

        const QPoint body = list->controlRect(1, Control::body).center();
        QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, body);
        // Waits with the button still down: the check has to come from the press lasting long
        // enough, not from the release.
        QTRY_COMPARE(f.cubit->state().checked, QSet<qint64>{2});
        // The release that ends a long press must not count as a click too. It would toggle UID 2
        // off again, or open it.
        QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, body);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(f.cubit->state().checked, QSet<qint64>{2});
    }

    // Archive is not offered inside the archive folder, and the last action is the opposite of the
    // row's state: "read" for unseen rows, "unread" for seen ones.
    void hoverActionsFollowTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<QList<MailAction>>("actions");
        QTest::newRow("inbox, unseen") << "INBOX" << false
                                       << QList<MailAction>{MailAction::archive, MailAction::trash, MailAction::read};
        QTest::newRow("spam, seen") << "Spam" << true
                                    << QList<MailAction>{MailAction::archive, MailAction::trash, MailAction::unread};
        QTest::newRow("archive, seen") << "Archive" << true << QList<MailAction>{MailAction::trash, MailAction::unread};
        QTest::newRow("archive, unseen") << "Archive" << false << QList<MailAction>{MailAction::trash, MailAction::read};
    }
    void hoverActionsFollowTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, seen);
        QFETCH(QList<MailAction>, actions);
        MailboxFixture f;
        // Gives UIDs 12, 11 and 10, so the row under test, UID 11 at index 1, has a neighbour on
        // each side.
        f.fill(folder, 12, 10, seen);
        // The inbox gets rows of its own when another folder is tested. Doing it for the inbox as
        // well would replace the rows just filled in.
        if (folder != f.inbox)
            f.fill(f.inbox, 3, 1);
        f.start();
        f.open(folder);
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);

        QStringList keys;
        for (MailAction action : actions)
            keys.append(QStringLiteral("row-") + wire(action) + QStringLiteral("-11"));
        // The model names the actions of a row whether or not the pointer is over it, each key
        // ending in the row's UID.
        QCOMPARE(list->model()->index(1).data(MessageListModel::ActionKeysRole).toStringList(), keys);

        // Shown only under the pointer, each with its label as tooltip.
        QVERIFY(list->controlRect(1, Control::action, actions.last()).isEmpty());
        hover(list, 1);
        for (MailAction action : actions) {
            const QRect rect = list->controlRect(1, Control::action, action);
            QVERIFY(!rect.isEmpty());
            QCOMPARE(list->toolTipAt(rect.center()), label(action));
        }
        // Hovering row 1 must not bring up the buttons of the row above.
        QVERIFY(list->controlRect(0, Control::action, actions.first()).isEmpty());

        click(list, list->controlRect(1, Control::action, actions.first()));
        // The click only starts the action, so the request is polled for. It must carry UID 11
        // alone and the folder that is open.
        QTRY_COMPARE(f.repo.callsTo(QStringLiteral("applyAction")).size(), 1);
        const FakeCall call = f.repo.callsTo(QStringLiteral("applyAction")).front();
        QCOMPARE(*call.action, actions.first());
        QCOMPARE(call.uids, QList<qint64>{11});
        QCOMPARE(call.folder, folder);
        QTRY_COMPARE(f.snackBars->message(), done(actions.first(), 1));
    }

    void theStarFlagsAndUnflags()
    {
        MailboxFixture f;
        f.fill(f.inbox, 2, 1);
        // Index 1 is UID 1, so the list starts with one plain and one starred row and both
        // directions can be tried.
        f.repo.lists[f.inbox][1].flagged = true;
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        QCOMPARE(list->toolTipAt(list->controlRect(0, Control::star).center()), QStringLiteral("Dar estrela"));
        QCOMPARE(list->toolTipAt(list->controlRect(1, Control::star).center()), QStringLiteral("Tirar estrela"));

        click(list, list->controlRect(0, Control::star));
        // Waits for the flag to reach the state before the second click, which keeps the two
        // requests in the order checked below.
        QTRY_VERIFY(f.cubit->state().messages.at(0).flagged);
        click(list, list->controlRect(1, Control::star));
        QTRY_VERIFY(!f.cubit->state().messages.at(1).flagged);
        const QList<FakeCall> calls = f.repo.callsTo(QStringLiteral("applyAction"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(*calls.at(0).action, MailAction::flag);
        QCOMPARE(calls.at(0).uids, QList<qint64>{2});
        QCOMPARE(*calls.at(1).action, MailAction::unflag);
        QCOMPARE(calls.at(1).uids, QList<qint64>{1});
        QCOMPARE(list->toolTipAt(list->controlRect(0, Control::star).center()), QStringLiteral("Tirar estrela"));
    }

    // Mail arriving between the press and the release moves the rows under the pointer: the
    // release acts on the message pressed, or on nothing, never on the one that slid under it.
    void aRowInsertedBetweenPressAndReleaseIsNotActedOn_data()
    {
        QTest::addColumn<bool>("followTheRow"); // release where the pressed message went
        QTest::addColumn<QList<qint64>>("flagged");
        // UIDs 2 and 1 are loaded and the star of UID 2 is pressed, then UID 3 arrives on top.
        // Releasing at the same spot is now over UID 3, so nothing may be flagged; releasing on
        // row 1, where UID 2 went, flags UID 2.
        QTest::newRow("same spot") << false << QList<qint64>{};
        QTest::newRow("followed") << true << QList<qint64>{2};
    }

    void aRowInsertedBetweenPressAndReleaseIsNotActedOn()
    {
        QFETCH(bool, followTheRow);
        QFETCH(QList<qint64>, flagged);
        MailboxFixture f;
        f.fill(f.inbox, 2, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        const QPoint star = list->controlRect(0, Control::star).center();
        QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, star);
        f.fill(f.inbox, 3, 1);
        // Brings in the new message while the button is held down, and the check after it makes
        // sure the rows have really moved before the release.
        awaitTask(f.cubit->sync(f.inbox));
        QCOMPARE(list->model()->summaryAt(0)->uid, 3);
        // The rectangle is asked for after the sync, so it is the new place of UID 2 and not the
        // place that was pressed.
        const QPoint release = followTheRow ? list->controlRect(1, Control::star).center() : star;
        QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, release);
        // The same-spot case expects no request, and an absence cannot be polled for. The short
        // wait gives a wrongly started action time to reach the repository.
        QTest::qWait(50);
        QList<qint64> acted;
        for (const FakeCall &call : f.repo.callsTo(QStringLiteral("applyAction")))
            acted += call.uids;
        QCOMPARE(acted, flagged);
    }

    void keyboardMovesOpensAndChecks()
    {
        MailboxFixture f;
        f.fill(f.inbox, 4, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        list->view()->setFocus();
        QSignalSpy opened(list, &MessageList::openMessage);
        // Focus makes the first row current.
        QTRY_VERIFY(list->currentRow());
        QCOMPARE(list->currentRow()->uid, 4);
        // From UID 4 on row 0, two Downs and one Up end on row 1, UID 3.
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Up);
        QCOMPARE(list->currentRow()->uid, 3);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<MessageSummary>().uid, 3);

        QTest::keyClick(list->view(), Qt::Key_Space);
        QCOMPARE(f.cubit->state().checked, QSet<qint64>{3});
        // Row 1 is current, so two Downs reach row 3, the last one with UID 1, and the third has
        // nowhere to go.
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Down); // stays on the last row
        QCOMPARE(list->currentRow()->uid, 1);
        QTest::keyClick(list->view(), Qt::Key_Space);
        QCOMPARE(f.cubit->state().checked, (QSet<qint64>{3, 1}));
        QCOMPARE(opened.count(), 1);
    }

    // One long scenario in which each step starts from the state the last one left: failed first
    // load, retry, failed second page, second page loaded, and then the list switched to unpaged.
    void whatTheListShows()
    {
        MailboxFixture f;
        f.fill(f.inbox, 120, 1);
        // The return type is spelled out because a lambda that only throws would deduce void,
        // which does not fit a callback returning PagedMessages.
        f.repo.onMessages = [](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("Sem conexão")); };
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        list->setPaged(true);
        QCOMPARE(shownPage(list), list->findChild<Label *>(QStringLiteral("list-error"))->parentWidget());
        QCOMPARE(list->findChild<Label *>(QStringLiteral("list-error"))->text(), QStringLiteral("Sem conexão"));

        // "Tentar de novo" reloads.
        f.repo.onMessages = [&f](const FakeCall &call) {
            return FakeMailRepository::slice(f.repo.lists.value(call.folder), call.page, call.pageSize);
        };
        // The failed start has already asked for the folders, so the retry is measured against
        // this count and must add exactly one request.
        const qsizetype before = f.repo.callsTo(QStringLiteral("folders")).size();
        QTest::mouseClick(list->findChild<QWidget *>(QStringLiteral("retry")), Qt::LeftButton);
        QTRY_COMPARE(f.repo.callsTo(QStringLiteral("folders")).size(), before + 1);
        QTRY_COMPARE(shownPage(list), list->view());
        // 50 of the 120 messages: a paged list shows one page and has no spinner row to count.
        QCOMPARE(list->model()->rowCount(), 50);
        QCOMPARE(list->view()->objectName(), QStringLiteral("page-1"));

        // An error with rows loaded leaves the rows.
        f.repo.onMessages = [](const FakeCall &) -> PagedMessages { throw Failure(QStringLiteral("Sem conexão")); };
        awaitTask(f.cubit->nextPage());
        QVERIFY(f.cubit->state().error);
        QCOMPARE(shownPage(list), list->view());
        QCOMPARE(list->model()->rowCount(), 50);

        // Paged, on a page whose rows are not there yet: the spinner, not "Nenhuma mensagem".
        f.repo.hold = true;
        f.repo.onMessages = [&f](const FakeCall &call) {
            return FakeMailRepository::slice(f.repo.lists.value(call.folder), call.page, call.pageSize);
        };
        // The repository holds its replies, so the task is kept and awaited after releaseAll().
        // Awaiting it here would wait for a reply that cannot come yet.
        auto next = f.cubit->nextPage();
        QCOMPARE(shownPage(list), list->view());
        f.repo.releaseAll();
        awaitTask(std::move(next));
        QCOMPARE(f.cubit->state().viewPage, 2);
        QCOMPARE(list->view()->objectName(), QStringLiteral("page-2"));
        // Page 2 starts after the 50 rows of page 1: with UIDs from 120 down, its first row is 120
        // - 50 = 70.
        QCOMPARE(list->model()->index(0).data(MessageListModel::UidRole).toLongLong(), 70);

        // Not paged: every loaded row and the spinner row after them.
        list->setPaged(false);
        // Both loaded pages are listed together, rows 0 to 99. 20 of the 120 messages are still to
        // come, so row 100 is the spinner.
        QCOMPARE(list->model()->messageCount(), 100);
        QVERIFY(list->model()->hasFooter());
        QVERIFY(list->model()->index(100).data(MessageListModel::FooterRole).toBool());
    }

    // The spinner row at the end of a list with more pages repaints itself only while it can
    // be seen: a list scrolled to its top, or a window closed to the tray, wakes nobody.
    void footerSpinnerTicksOnlyWhileOnScreen()
    {
        MailboxFixture f;
        f.fill(f.inbox, 120, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        list->setPaged(false);
        QVERIFY(list->model()->hasFooter());
        auto *ticker = list->findChild<QTimer *>(QStringLiteral("footer-ticker"));
        QVERIFY(ticker);
        // 50 rows do not fit in the window, so at the top of the list the spinner row exists but
        // is out of sight.
        QVERIFY(!ticker->isActive());

        f.repo.hold = true; // the next page stays on its way, and the spinner with it
        list->view()->scrollToBottom();
        QTRY_VERIFY(ticker->isActive());
        list->window()->hide();
        // Checked without waiting: hiding the window has to stop the timer at once, not at its
        // next tick.
        QVERIFY(!ticker->isActive());
        list->window()->show();
        QTRY_VERIFY(ticker->isActive());
        list->view()->scrollToTop();
        QTRY_VERIFY(!ticker->isActive());
        // Lets the held page load finish, so it is not still waiting when the fixture goes away.
        f.repo.releaseAll();
    }

    void emptyAndWaitingStates()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.repo.lists[QStringLiteral("Projetos")] = {};
        f.repo.onMessages = [&f](const FakeCall &call) {
            QList<MessageSummary> rows = f.repo.lists.value(call.folder);
            // Searches are filtered by subject here, so "nada" finds no rows, while plain folder
            // loads get the full list.
            if (call.query)
                rows.removeIf([&](const MessageSummary &r) { return !r.subject.contains(*call.query); });
            return FakeMailRepository::slice(rows, call.page, call.pageSize);
        };
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        list->setPaged(true);
        awaitTask(f.cubit->search(QStringLiteral("nada")));
        auto *empty = list->findChild<Label *>(QStringLiteral("list-empty"));
        QCOMPARE(shownPage(list), empty->parentWidget());
        QCOMPARE(empty->text(), QStringLiteral("Nenhuma mensagem encontrada"));
        f.open(QStringLiteral("Projetos"));
        // The same label serves both cases: an empty folder drops the "encontrada" that an empty
        // search has.
        QCOMPARE(empty->text(), QStringLiteral("Nenhuma mensagem"));

        // Paged with rows loaded but none on the open page (the reload after an action found
        // fewer rows than before): a page about to be filled, not "Nenhuma mensagem".
        f.fill(f.inbox, 120, 1);
        f.open(f.inbox);
        awaitTask(f.cubit->nextPage());
        QCOMPARE(f.cubit->state().viewPage, 2);
        f.fill(f.inbox, 120, 71);
        QCOMPARE(awaitTask(f.cubit->apply(MailAction::archive, std::nullopt, QList<qint64>{60})), std::nullopt);
        QTRY_COMPARE(f.cubit->state().messages.size(), 50);
        QCOMPARE(f.cubit->state().viewPage, 2);
        QCOMPARE(shownPage(list), list->findChild<QWidget *>(QStringLiteral("list-loading"))->parentWidget());
    }

    // A live update that brings one new row inserts one row: no reset, the keyboard-current
    // row and the hover stay on their messages.
    void liveUpdatesKeepTheCurrentRow()
    {
        MailboxFixture f;
        f.fill(f.inbox, 30, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kWide);
        // Checks the model's signals and indexes against the rules of QAbstractItemModel during
        // the whole update, and reports a breach as a test failure. It has to exist before the
        // sync to see it.
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list->view()->setFocus();
        QTRY_VERIFY(list->currentRow());
        // Two rows down from UID 30 is UID 28, on row 2.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(list->view(), Qt::Key_Down);
        QCOMPARE(list->currentRow()->uid, 28);
        hover(list, 5);
        // The spies are created after the setup, so they count what the sync emits and nothing
        // from the first load.
        QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(list->model(), &QAbstractItemModel::dataChanged);

        // The new list starts at UID 31, so index 4 is UID 27 and index 10 is UID 21. Together the
        // edits give one insertion, one change and one removal for the sync to work out.
        f.fill(f.inbox, 31, 1);
        f.repo.lists[f.inbox][4].seen = true; // uid 27, read elsewhere
        f.repo.lists[f.inbox].removeAt(10);   // uid 21, deleted elsewhere
        awaitTask(f.cubit->sync(f.inbox));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row: 0 to 0 is a single row
        // at the top.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QCOMPARE(removed.count(), 1);
        // Only UID 27 changed its content. Rows that merely moved down must not be reported as
        // changed.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list->currentRow()->uid, 28);
        // UID 28 moves from row 2 to row 3 because of the insertion above it. The removal of UID
        // 21 is further down and does not shift it.
        QCOMPARE(list->view()->currentIndex().row(), 3);
        QCOMPARE(column(list, MessageListModel::KeyRole), [] {
            QStringList keys;
            for (int uid = 31; uid >= 1; --uid) {
                if (uid != 21)
                    keys.append(QStringLiteral("msg-INBOX-%1").arg(uid));
            }
            return keys;
        }());
        // The hover stays on its message (uid 25, now one row lower).
        QVERIFY(!list->controlRect(6, Control::action, MailAction::trash).isEmpty());
    }

    void infiniteScrollLoadsTheNextPageNearTheEnd()
    {
        MailboxFixture f;
        f.fill(f.inbox, 200, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kNarrow);
        QScrollBar *bar = list->view()->verticalScrollBar();
        QCOMPARE(f.cubit->state().messages.size(), 50);
        // Loading starts loadAhead pixels before the end. This stops 200 pixels short of that
        // point, so the one request counted is still the first load.
        bar->setValue(bar->maximum() - MessageList::loadAhead - 200);
        QCOMPARE(f.repo.callsTo(QStringLiteral("messages")).size(), 1);
        // 100 pixels past the same point, which is enough to ask for the next page without
        // reaching the end of the list.
        bar->setValue(bar->maximum() - MessageList::loadAhead + 100);
        QTRY_COMPARE(f.cubit->state().messages.size(), 100);
        QCOMPARE(list->model()->messageCount(), 100);
        QCOMPARE(f.repo.callsTo(QStringLiteral("messages")).size(), 2);

        // Paged lists never load on scroll.
        list->setPaged(true);
        // The very end of the list, where an unpaged list would load. The count stays at two: one
        // request from start() and one from the scroll above.
        bar->setValue(bar->maximum());
        QCOMPARE(f.repo.callsTo(QStringLiteral("messages")).size(), 2);
    }

    void pullingPastTheTopRefreshes()
    {
        MailboxFixture f;
        f.fill(f.inbox, 60, 1);
        f.start();
        auto *list = new MessageList(f.scope);
        f.show(list, kNarrow);
        QWidget *viewport = list->view()->viewport();
        // Sends a wheel event straight to the viewport. An angle delta of 120 is one notch of an
        // ordinary mouse wheel, and a positive one scrolls up; there is no pixel delta or scroll
        // phase as a touchpad would give.
        auto wheel = [viewport](int delta) {
            QWheelEvent event(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
        const qsizetype folders = f.repo.callsTo(QStringLiteral("folders")).size();
        // Starts away from the top, so these notches must be spent on scrolling and not count
        // towards a pull.
        list->view()->verticalScrollBar()->setValue(300);
        for (int i = 0; i < 2; ++i)
            wheel(120);
        QCOMPARE(f.repo.callsTo(QStringLiteral("folders")).size(), folders); // still scrolling up
        list->view()->verticalScrollBar()->setValue(0);
        // Keeps the replies back, so the refresh is still running when its state and its indicator
        // are checked.
        f.repo.hold = true;
        for (int i = 0; i < 3; ++i)
            wheel(120);
        QVERIFY(list->isRefreshing());
        QVERIFY(list->findChild<QWidget *>(QStringLiteral("pull-refresh"))->isVisible());
        // Holding is switched off before the release, so a request the refresh makes after the
        // first reply is answered too and the refresh can end.
        f.repo.hold = false;
        f.repo.releaseAll();
        QTRY_VERIFY(!list->isRefreshing());
        // Three notches past the top make one refresh, not one each.
        QCOMPARE(f.repo.callsTo(QStringLiteral("folders")).size(), folders + 1);
        QVERIFY(!list->findChild<QWidget *>(QStringLiteral("pull-refresh"))->isVisible());
    }
};

// As the test class is defined in this .cpp file, its moc output is included below; without it the
// slots would not be found and the program would not link.
QTEST_MAIN(MessageListTest)
#include "test_message_list.moc"
