// The list toolbar, the select-all banner and the move menu, driven through their identifiers.
#include "mailbox_fixture.h"

#include "core/views/button.h"
#include "core/views/check_box.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/popup_menu.h"
#include "features/mail/presentation/views/list_toolbar.h"
#include "features/mail/presentation/views/move_to_button.h"
#include "features/mail/presentation/views/select_all_banner.h"

#include <QSignalSpy>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Callers use the result at once, so a missing widget is named in the log before null is returned.
template<typename T = QWidget>
T *find(QWidget *root, const QString &name)
{
    T *widget = root->findChild<T *>(name);
    if (!widget)
        qWarning() << "no" << name;
    return widget;
}

// The identifiers of the visible action buttons, in their order.
QStringList shownActions(QWidget *toolbar)
{
    QStringList names;
    const QList<IconButton *> buttons = toolbar->findChildren<IconButton *>();
    for (IconButton *button : buttons) {
        // isVisibleTo asks whether the button would show if the toolbar did, so the answer does
        // not depend on the toolbar itself being on screen.
        if (button->objectName().startsWith(QLatin1String("action-")) && button->isVisibleTo(toolbar))
            names.append(button->objectName());
    }
    return names;
}

// Counts down and includes both ends, newest uid first: range(70, 21) gives 50 uids.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> uids;
    for (qint64 uid = from; uid >= to; --uid)
        uids.append(uid);
    return uids;
}

} // namespace

// Drives the toolbar and the banner both by clicking their buttons and by changing the cubit
// directly, since the widgets must follow the state whichever way it changed. Messages are listed
// from the highest uid down in pages of 50. With 120 messages, page 1 holds 120 to 71, page 2
// holds 70 to 21 and page 3 holds 20 to 1.
class ListToolbarTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after each test function and each data row, so widgets waiting for deletion
    // do not live on into the next one.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void takesNoRoomInTheNarrowLayoutUnlessCheckingOrSearching()
    {
        MailboxFixture f;
        f.fill(f.inbox, 5, 1);
        f.start();
        auto *bar = new ListToolbar(f.scope);
        // The widget is 900 px wide and still hidden: setPaged chooses the layout, not the width.
        f.show(bar, QSize(900, 200));
        QVERIFY(!bar->isVisible());
        f.cubit->toggleChecked(3);
        QVERIFY(bar->isVisible());
        QCOMPARE(find<Label>(bar, "checked-count")->text(), QStringLiteral("1"));
        // An empty set clears the checks, and with them the only reason the bar had to show.
        f.cubit->setChecked({});
        QVERIFY(!bar->isVisible());
        // In the paged layout the bar stays up with nothing checked, and offers refresh where the
        // count would be.
        bar->setPaged(true);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->height(), ListToolbar::barHeight);
        QVERIFY(find(bar, "refresh")->isVisible());
        QVERIFY(!find(bar, "checked-count")->isVisible());

        // Requests made while starting are recorded as well, so only the increase of one is
        // compared.
        const qsizetype before = f.repo.callsTo(QStringLiteral("folders")).size();
        QTest::mouseClick(find(bar, "refresh"), Qt::LeftButton);
        QTRY_COMPARE(f.repo.callsTo(QStringLiteral("folders")).size(), before + 1);
    }

    void checkAllIsTriStateOverTheVisibleRows()
    {
        MailboxFixture f;
        f.fill(f.inbox, 120, 1);
        f.start();
        // Moves to page 2, so the visible rows are uids 70 to 21 from here on.
        awaitTask(f.cubit->nextPage());
        auto *bar = new ListToolbar(f.scope);
        bar->setPaged(true);
        f.show(bar, QSize(900, 200));
        auto *box = find<CheckBox>(bar, "check-all");

        QCOMPARE(box->checkState(), Qt::Unchecked);
        // Only 69 is among the visible rows. 200 stands for a check kept from elsewhere and does
        // not influence the box.
        f.cubit->setChecked({200, 69}); // one of another page, one of this one
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        // Any visible row checked: the box clears every check.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!f.cubit->state().selecting());
        QCOMPARE(box->checkState(), Qt::Unchecked);

        // None checked here: the page's rows join the checks kept elsewhere.
        f.cubit->setChecked({120});
        QTest::mouseClick(box, Qt::LeftButton);
        QSet<qint64> expected(QSet<qint64>{120});
        for (qint64 uid : range(70, 21))
            expected.insert(uid);
        QCOMPARE(f.cubit->state().checked, expected);
        // Fully checked although 120 lies outside the page, because the box judges the visible
        // rows only.
        QCOMPARE(box->checkState(), Qt::Checked);

        // Checks the whole list, not just loaded rows. A click on the box must then drop both the
        // allChecked flag and the individual checks.
        f.cubit->checkAll();
        QCOMPARE(box->checkState(), Qt::Checked);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!f.cubit->state().allChecked);
        QVERIFY(!f.cubit->state().selecting());
    }

    void actionsFollowTheFolder_data()
    {
        QTest::addColumn<QString>("folder");
        // Lists the visible buttons that take messages out of the folder, in toolbar order. A
        // folder does not offer a move into itself, and all mail does not offer archiving.
        QTest::addColumn<QStringList>("removing");
        QTest::addColumn<QString>("trashTooltip");
        QTest::newRow("inbox") << "INBOX" << QStringList{"action-archive", "action-trash", "action-spam"}
                               << label(MailAction::trash);
        QTest::newRow("spam") << "Spam" << QStringList{"action-archive", "action-trash"} << label(MailAction::trash);
        QTest::newRow("archive") << "Archive" << QStringList{"action-trash", "action-spam"} << label(MailAction::trash);
        QTest::newRow("all mail") << "[Gmail]/All Mail" << QStringList{"action-trash", "action-spam"}
                                  << label(MailAction::trash);
        // The trash keeps its trash button, but there the tooltip says that the messages are
        // deleted for good.
        QTest::newRow("trash") << "Trash" << QStringList{"action-archive", "action-trash", "action-spam"}
                               << "Excluir para sempre";
    }
    void actionsFollowTheFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, removing);
        QFETCH(QString, trashTooltip);
        MailboxFixture f;
        f.fill(folder, 3, 1);
        f.start();
        f.open(folder);
        auto *bar = new ListToolbar(f.scope);
        f.show(bar, QSize(900, 200));
        // Uid 2 is unseen and has no star, so the read and flag variants are the ones expected
        // after the removing buttons.
        f.cubit->setChecked({2});
        QCOMPARE(shownActions(bar), removing + QStringList({"action-read", "action-flag", "action-move"}));
        QCOMPARE(find(bar, "action-trash")->toolTip(), trashTooltip);
        // The archive button is hidden in some of these folders yet still found: buttons that do
        // not apply are hidden, not removed.
        QCOMPARE(find(bar, "action-archive")->toolTip(), label(MailAction::archive));
    }

    // Read when a checked row is unseen, else unread; flag when a checked row has no star,
    // else unflag.
    void readAndStarChoicesFollowTheCheckedRows()
    {
        MailboxFixture f;
        // Gives uids 4, 3, 2 and 1 in that order, so index 0 is uid 4. After the lines below, 4 is
        // seen and starred, 3 is starred but unseen, and 2 is neither.
        f.fill(f.inbox, 4, 1);
        f.repo.lists[f.inbox][0].seen = true;    // 4
        f.repo.lists[f.inbox][0].flagged = true; // 4
        f.repo.lists[f.inbox][1].flagged = true; // 3
        f.start();
        auto *bar = new ListToolbar(f.scope);
        f.show(bar, QSize(900, 200));
        auto shows = [bar](const char *name) { return find(bar, QString::fromLatin1(name))->isVisibleTo(bar); };

        f.cubit->setChecked({4});
        QVERIFY(shows("action-unread") && !shows("action-read"));
        QVERIFY(shows("action-unflag") && !shows("action-flag"));
        // Adding 3 brings in an unseen row, which turns the choice to read. Both rows have a star,
        // so unflag stays.
        f.cubit->setChecked({4, 3});
        QVERIFY(shows("action-read") && !shows("action-unread"));
        QVERIFY(shows("action-unflag"));
        // Uid 2 has no star, and one such row is enough to offer flag again.
        f.cubit->setChecked({4, 3, 2});
        QVERIFY(shows("action-flag") && !shows("action-unflag"));

        QTest::mouseClick(find(bar, "action-flag"), Qt::LeftButton);
        // The message counts all three checked rows, including the two that already had a star.
        QTRY_COMPARE(f.snackBars->message(), QStringLiteral("3 mensagens com estrela"));
        const FakeCall call = f.repo.callsTo(QStringLiteral("applyAction")).front();
        QCOMPARE(*call.action, MailAction::flag);
        // Compared as sets, because the order in which the uids are sent does not matter here.
        QCOMPARE(QSet<qint64>(call.uids.begin(), call.uids.end()), (QSet<qint64>{4, 3, 2}));
    }

    void pageRangeAndPaging()
    {
        MailboxFixture f;
        f.fill(f.inbox, 120, 1);
        f.start();
        auto *bar = new ListToolbar(f.scope);
        bar->setPaged(true);
        f.show(bar, QSize(900, 200));
        auto *range = find<Label>(bar, "page-range");
        auto *prev = find(bar, "prev-page");
        auto *next = find(bar, "next-page");
        QCOMPARE(range->text(), QStringLiteral("1–50 de 120"));
        QCOMPARE(prev->toolTip(), QStringLiteral("Mais recentes"));
        QCOMPARE(next->toolTip(), QStringLiteral("Mais antigas"));
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());

        // While the next page is on its way, "next" waits.
        f.repo.hold = true;
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(f.cubit->state().loading);
        // Disabled while loading, so a second click cannot ask for another page before this one
        // arrives.
        QVERIFY(!next->isEnabled());
        f.repo.releaseAll();
        QTRY_COMPARE(f.cubit->state().viewPage, 2);
        // Must be off before the next click, or the request for page 3 would be held back as well.
        f.repo.hold = false;
        QCOMPARE(range->text(), QStringLiteral("51–100 de 120"));
        QVERIFY(prev->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        // The last page is short: 120 messages leave 20 for it, so the range ends at the total and
        // "next" has nowhere to go.
        QTRY_COMPARE(range->text(), QStringLiteral("101–120 de 120"));
        QVERIFY(!next->isEnabled());
        QTest::mouseClick(prev, Qt::LeftButton);
        // Checked without waiting, since stepping back to page 2 takes effect within the click.
        QCOMPARE(f.cubit->state().viewPage, 2);

        // No range while checking.
        f.cubit->setChecked({60});
        QVERIFY(!range->isVisibleTo(bar));
        QVERIFY(!next->isVisibleTo(bar));
    }

    void searchShowsCloseTitleAndCount()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        auto *bar = new ListToolbar(f.scope);
        f.show(bar, QSize(600, 200));
        // The bar is not paged here, so it is the search alone that makes it visible.
        awaitTask(f.cubit->search(QStringLiteral("boleto")));
        QVERIFY(bar->isVisible());
        QVERIFY(find(bar, "clear-search")->isVisible());
        QVERIFY(!find(bar, "refresh")->isVisibleTo(bar));
        QCOMPARE(find(bar, "clear-search")->toolTip(), QStringLiteral("Fechar busca"));
        QCOMPARE(find(bar, "search-results-title")->accessibleName(), QStringLiteral("Resultados para “boleto”"));
        QCOMPARE(find<Label>(bar, "result-count")->text(), QStringLiteral("3 resultados"));

        // With the fake's list emptied, the next search finds nothing. The close button must
        // remain so the user can leave the search, while the count is hidden instead of showing
        // zero.
        f.repo.lists[f.inbox].clear();
        awaitTask(f.cubit->search(QStringLiteral("nada")));
        QVERIFY(find(bar, "clear-search")->isVisible());
        QVERIFY(!find(bar, "result-count")->isVisibleTo(bar));

        QTest::mouseClick(find(bar, "clear-search"), Qt::LeftButton);
        QTRY_VERIFY(!f.cubit->state().query);
        // With the query gone and nothing checked, the unpaged bar hides again.
        QVERIFY(!bar->isVisible());
    }

    void bannerTexts_data()
    {
        QTest::addColumn<bool>("paged");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("allText");
        // The rows vary two parts of the text: "desta página" or "carregadas" depends on the paged
        // layout, and the name at the end is the folder, the tab or the search. Thousands are
        // grouped with a dot, so 1200 reads "1.200".
        QTest::newRow("page of a folder")
            << true << QString() << false << "As 50 mensagens desta página estão marcadas."
            << "Marcar todas as 1.200 de Entrada" << "Todas as 1.200 mensagens de Entrada estão marcadas.";
        QTest::newRow("loaded rows of a tab")
            << false << QString() << true << "As 50 mensagens carregadas estão marcadas."
            << "Marcar todas as 1.200 de Principal" << "Todas as 1.200 mensagens de Principal estão marcadas.";
        // Tabs are on here as well, yet the text speaks of the search: an active search takes
        // precedence over the tab's name.
        QTest::newRow("a search")
            << true << "Assunto" << true << "As 50 mensagens desta página estão marcadas."
            << "Marcar todas as 1.200 desta busca" << "Todas as 1.200 mensagens desta busca estão marcadas.";
    }
    void bannerTexts()
    {
        QFETCH(bool, paged);
        QFETCH(QString, search);
        QFETCH(bool, tabs);
        MailboxFixture f;
        f.fill(f.inbox, 1200, 1);
        // Replaces the fixture's cubit with one that has the wanted tabs setting. The old cubit is
        // destroyed by the assignment, so the scope must be pointed at the new one before anything
        // is built from it.
        f.cubit = std::make_unique<MailboxCubit>(f.repo, tabs);
        f.scope.mailbox = f.cubit.get();
        f.start();
        if (!search.isEmpty())
            awaitTask(f.cubit->search(search));
        auto *banner = new SelectAllBanner(f.scope);
        banner->setPaged(paged);
        f.show(banner, QSize(900, 200));
        QVERIFY(!banner->isVisible());

        // Exactly the 50 rows in view, 1200 down to 1151. The banner needs all visible rows
        // checked and a list that goes on beyond them.
        f.cubit->setChecked(range(1200, 1151));
        QVERIFY(banner->isVisible());
        // QTEST compares with the named column of the current data row, so these columns need no
        // QFETCH.
        QTEST(find<Label>(banner, "select-all-text")->text(), "text");
        auto *offer = find<Button>(banner, "check-all-list");
        QTEST(offer->text(), "offer");
        QTest::mouseClick(offer, Qt::LeftButton);
        QVERIFY(f.cubit->state().allChecked);
        QTEST(find<Label>(banner, "select-all-text")->text(), "allText");
        // Once the whole list is checked there is nothing further to offer, and only the way to
        // uncheck remains.
        QVERIFY(!offer->isVisibleTo(banner));
        QTest::mouseClick(find(banner, "uncheck-all"), Qt::LeftButton);
        QVERIFY(!f.cubit->state().selecting());
        QVERIFY(!banner->isVisible());
    }

    void bannerStaysHiddenWithNothingMoreToCheck()
    {
        MailboxFixture f;
        f.fill(f.inbox, 50, 1);
        f.start();
        auto *banner = new SelectAllBanner(f.scope);
        banner->setPaged(true);
        f.show(banner, QSize(900, 200));
        // 49 of the 50 rows, so uid 1 is visible but not checked.
        f.cubit->setChecked(range(50, 2)); // not every visible row
        QVERIFY(!banner->isVisible());
        // Now every row is checked, but the list ends with this page and the offer would add
        // nothing.
        f.cubit->setChecked(range(50, 1)); // every row of a list of 50
        QVERIFY(!banner->isVisible());
    }

    void moveMenuListsTheTargetsAndMoves()
    {
        MailboxFixture f;
        f.fill(f.inbox, 3, 1);
        f.start();
        auto *bar = new ListToolbar(f.scope);
        f.show(bar, QSize(900, 200));
        f.cubit->setChecked({2});
        auto *button = find<MoveToButton>(bar, "action-move");
        QCOMPARE(button->toolTip(), QStringLiteral("Mover para"));
        // Records the signal's arguments; the first one is the chosen Folder, read back below.
        QSignalSpy chosen(button, &MoveToButton::moveChosen);
        QTest::mouseClick(button, Qt::LeftButton);
        PopupMenu *menu = button->menu();
        QVERIFY(menu);
        QStringList labels;
        for (const PopupMenu::Entry &entry : menu->entries())
            labels.append(entry.label);
        // Never the open folder, drafts, sent, starred, important or all mail.
        QCOMPARE(labels, (QStringList{"Mover para:", "Arquivo", "Lixeira", "Spam", "Projetos"}));
        // Entry 0 is the heading and cannot be chosen, which makes entry 1 the first real target.
        QVERIFY(!menu->entries().front().enabled);
        QCOMPARE(menu->rowHeight(), 48);

        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(1).center());
        QCOMPARE(chosen.count(), 1);
        // The menu shows the translated label "Arquivo", but the signal and the repository call
        // carry the folder's own name, "Archive".
        QCOMPARE(chosen.at(0).at(0).value<Folder>().name, QStringLiteral("Archive"));
        QTRY_COMPARE(f.snackBars->message(), QStringLiteral("Mensagem movida para Arquivo"));
        const FakeCall call = f.repo.callsTo(QStringLiteral("applyAction")).front();
        QCOMPARE(*call.action, MailAction::move);
        QCOMPARE(call.to, QStringLiteral("Archive"));
        QCOMPARE(call.uids, QList<qint64>{2});
    }
};

QTEST_MAIN(ListToolbarTest)
#include "test_list_toolbar.moc"
