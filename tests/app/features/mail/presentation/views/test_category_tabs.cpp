/*
 * Checks the category tab bar of an inbox: how tabs share or overflow the width, what their count
 * pills, colours and icons show, how the bar scrolls, and what its options menu does. Most tests
 * fill a NavFixture whose fake repository reports tabs and counts along with each page of
 * messages, then build the bar from the fixture's scope. The fixture is declared before the bar,
 * so the bar is destroyed first. Layout and scrolling can settle after the call that caused them,
 * which is why some checks poll with QTRY_VERIFY.
 */
#include "app/features/mail/presentation/views/nav_fixture.h"
#include "core/theme/theme.h"
#include "core/views/popup_menu.h"
#include "features/mail/presentation/views/category_tab.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/tab_style.h"

#include <QApplication>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Lets IconKind travel in a QVariant, which the QTest data column in iconKeys_data relies on.
Q_DECLARE_METATYPE(ostrel::IconKind)

namespace {

// Without a colour the category carries nullopt, which is not the same as a colour text that
// cannot be read; both cases are tested below.
MailCategory custom(const QString &id, const QString &name, std::optional<QString> color = std::nullopt,
                    const QString &icon = QStringLiteral("label"))
{
    MailCategory category;
    category.id = id;
    category.name = name;
    category.icon = icon;
    category.color = std::move(color);
    return category;
}

// An inbox with tabs on, whose pages report these tabs and unseen counts.
void startInbox(NavFixture &f, QList<MailCategory> tabs = MailCategory::builtins(),
                QMap<QString, CategoryCount> counts = {})
{
    // Tabs and counts are captured by value because the handler outlives this call and answers
    // every later request too. The slice is taken from an empty list, so the pages carry tabs and
    // counts but no messages.
    f.repository.onMessages = [tabs, counts](const FakeCall &call) {
        PagedMessages page = FakeMailRepository::slice({}, call.page, call.pageSize);
        page.tabs = tabs;
        page.categories = counts;
        return page;
    };
    // Comes after the handler is installed, because starting opens the inbox and the first page
    // must already bring the tabs.
    f.startMailbox({makeFolder(QStringLiteral("INBOX"), FolderRole::inbox)});
}

// The scroll area goes by a different name in each layout: "tabs-scroll" when the tabs overflow
// and "tabs-row" when they fit. Look it up again after a resize that may change the layout.
QScrollArea *area(CategoryTabs &bar)
{
    auto *scroll = bar.findChild<QScrollArea *>("tabs-scroll");
    return scroll ? scroll : bar.findChild<QScrollArea *>("tabs-row");
}

// Clicks the options button and returns the menu it opened, or null if none is showing.
PopupMenu *openMenu(CategoryTabs &bar)
{
    bar.findChild<QAbstractButton *>("tabs-menu")->click();
    // The popup is looked for among the top-level windows, not under the bar. The visibility test
    // skips a menu that was closed earlier but still exists under the same name, which matters
    // when a test opens the menu twice.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"tabs-options" && widget->isVisible())
            return qobject_cast<PopupMenu *>(widget);
    }
    return nullptr;
}

} // namespace

class CategoryTabsTest : public QObject
{
    Q_OBJECT

private slots:
    void fittingTabsShareTheWidthAndOthersScroll()
    {
        NavFixture f;
        // The second number is the unseen count that feeds the pill, here 7; the width checks
        // below use the same 7.
        startInbox(f, MailCategory::builtins(), {{"updates", CategoryCount{40, 7}}});
        CategoryTabs bar(f.scope());
        bar.resize(900, CategoryTabs::barHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(!bar.isScrolling());
        QVERIFY(bar.findChild<QScrollArea *>("tabs-row"));
        const int share = bar.tab("primary")->width();
        // The area's width may not divide evenly by four, so tabs can differ by one pixel.
        for (const char *id : {"primary", "promotions", "social", "updates"})
            QVERIFY(qAbs(bar.tab(id)->width() - share) <= 1);
        // The four shares must fill the area apart from rounding. In an area of 850 px a share of
        // 212 gives 848, which passes the limit of 846.
        QVERIFY(share * 4 >= area(bar)->width() - 4);
        QVERIFY(!bar.fadeLeft() && !bar.fadeRight());

        bar.resize(300, CategoryTabs::barHeight);
        // The switch to the scrolling layout may come only after the resize has been processed, so
        // this polls.
        QTRY_VERIFY(bar.isScrolling());
        QVERIFY(bar.findChild<QScrollArea *>("tabs-scroll"));
        const MailCategory &primary = MailCategory::builtins().at(0);
        const MailCategory &updates = MailCategory::builtins().at(3);
        QCOMPARE(bar.tab("primary")->width(), bar.naturalWidth(primary, 0)); // the open tab: full width
        // Establishes that the tab would be wider than the cap on its own. Without this, the next
        // check could pass for a tab that was never cut.
        QVERIFY(bar.naturalWidth(updates, 7) > CategoryTabs::scrolledTabCap);
        QCOMPARE(bar.tab("updates")->width(), int(CategoryTabs::scrolledTabCap));
        // Any unseen count adds a fixed 40 px to the tab here, comparing 7 unseen with none.
        QVERIFY(bar.naturalWidth(updates, 7) - bar.naturalWidth(updates, 0) == 40); // room for the pill
    }

    void countPillAndWeight()
    {
        NavFixture f;
        // The counts sit on both sides of the pill's limit: 999 is written out, 1000 becomes
        // "999+" and 0 gives no text. The first numbers, 5000 and 9, show that the pill follows
        // the second one.
        startInbox(f, MailCategory::builtins(),
                   {{"primary", CategoryCount{5000, 1000}}, {"social", CategoryCount{9, 999}},
                    {"promotions", CategoryCount{3, 0}}});
        CategoryTabs bar(f.scope());
        QCOMPARE(bar.tab("primary")->countText(), QStringLiteral("999+"));
        QCOMPARE(bar.tab("social")->countText(), QStringLiteral("999"));
        QVERIFY(bar.tab("social")->isBold());
        QCOMPARE(bar.tab("promotions")->countText(), QString());
        QVERIFY(!bar.tab("promotions")->isBold());
        // This tab has no entry in the counts at all, which must read like zero unseen.
        QVERIFY(!bar.tab("updates")->isBold());
        QVERIFY(bar.tab("primary")->isSelected() && bar.tab("primary")->isBold());
        QCOMPARE(bar.tab("primary")->toolTip(), QStringLiteral("Principal"));
        // The accessible name adds the count in the same shortened form as the pill, while the
        // tooltip holds the name alone.
        QCOMPARE(bar.tab("primary")->accessibleName(), QStringLiteral("Principal (999+)"));
    }

    // A colour is read from seven characters, of which the last six must be hexadecimal digits;
    // the first may be anything. So "x16A34A" works, while "16A34A" is one character short.
    void tabColours_data()
    {
        QTest::addColumn<QString>("text"); // "-" for a tab without colour
        QTest::addColumn<QString>("expected"); // the colour's name, empty for none
        QTest::newRow("hash and six digits") << "#16A34A" << "#16a34a";
        QTest::newRow("lower case") << "#ff8800" << "#ff8800";
        QTest::newRow("other first character") << "x16A34A" << "#16a34a";
        QTest::newRow("no hash, six digits") << "16A34A" << "";
        QTest::newRow("five digits") << "#16A34" << "";
        QTest::newRow("eight digits") << "#FF16A34A" << "";
        QTest::newRow("not hexadecimal") << "#GG0000" << "";
        // This row and the next have the right length of seven characters. They guard against a
        // number parser that would accept a minus sign or a "0x" prefix among the digits.
        QTest::newRow("sign inside") << "#-12345" << "";
        QTest::newRow("prefix inside") << "#0x1234" << "";
        QTest::newRow("none") << "-" << "";
    }
    void tabColours()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<QColor> color =
            tabColor(custom("x", "X", text == u"-" ? std::nullopt : std::optional<QString>(text)));
        // An empty expected name stands for no colour, so the presence of a value is compared
        // before its content.
        QCOMPARE(color.has_value(), !expected.isEmpty());
        if (color) {
            QCOMPARE(color->name(), expected);
            QCOMPARE(color->alpha(), 255);
        }
    }

    void theOpenTabUsesItsColourOrThePrimaryOne()
    {
        NavFixture f;
        QList<MailCategory> tabs = MailCategory::builtins();
        // The colours are chosen for three outcomes: a dark one, a light one, and a word that is
        // not in the accepted form.
        tabs << custom("bills", "Contas", QStringLiteral("#1A237E"), QStringLiteral("receipt"))
             << custom("sun", "Sol", QStringLiteral("#FFEB3B")) << custom("odd", "Estranha", QStringLiteral("azul"));
        startInbox(f, tabs, {{"bills", CategoryCount{1, 1}}, {"sun", CategoryCount{1, 1}}});
        CategoryTabs bar(f.scope());
        QCOMPARE(bar.tab("bills")->color(), QColor(0x1A, 0x23, 0x7E));
        // White text goes on the dark #1A237E pill but not on the light #FFEB3B one.
        QVERIFY(bar.tab("bills")->pillTextIsWhite());
        QVERIFY(!bar.tab("sun")->pillTextIsWhite());
        // A colour that cannot be read falls back to the theme's primary colour.
        QCOMPARE(bar.tab("odd")->color(), Theme::of(&bar).colors.primary);
    }

    void iconKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<IconKind>("icon");
        QTest::newRow("inbox") << "inbox" << IconKind::inbox;
        QTest::newRow("receipt") << "receipt" << IconKind::receiptLong;
        QTest::newRow("health") << "health" << IconKind::healthAndSafety;
        QTest::newRow("family") << "family" << IconKind::familyRestroom;
        // Unknown and empty keys both end in the label icon. Matching is exact, so "Inbox" is
        // unknown although "inbox" is not.
        QTest::newRow("unknown") << "rocket" << IconKind::label;
        QTest::newRow("empty") << "" << IconKind::label;
        QTest::newRow("case matters") << "Inbox" << IconKind::label;
    }
    void iconKeys()
    {
        QFETCH(QString, key);
        QFETCH(IconKind, icon);
        QCOMPARE(tabIcon(key), icon);
        // A category carrying the key must get the same icon as the bare key.
        QCOMPARE(categoryIcon(custom("x", "X", std::nullopt, key)), icon);
    }

    void fadesFollowTheScrollPosition()
    {
        NavFixture f;
        QList<MailCategory> tabs = MailCategory::builtins();
        // With the four built-in tabs this makes ten, too many for the 360 px given below.
        for (int i = 0; i < 6; ++i)
            tabs << custom(QStringLiteral("c%1").arg(i), QStringLiteral("Aba pessoal %1").arg(i));
        startInbox(f, tabs);
        CategoryTabs bar(f.scope());
        bar.resize(360, CategoryTabs::barHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(bar.isScrolling());
        // At offset 0 nothing is hidden on the left, while tabs remain beyond the right edge.
        QTRY_VERIFY(!bar.fadeLeft());
        QVERIFY(bar.fadeRight());
        // Halfway along, tabs are cut off on both sides; at the maximum offset only the left side
        // hides any.
        bar.setScrollOffset(bar.maxScrollOffset() / 2);
        QVERIFY(bar.fadeLeft() && bar.fadeRight());
        bar.setScrollOffset(bar.maxScrollOffset());
        QVERIFY(bar.fadeLeft() && !bar.fadeRight());

        // The bar was left scrolled to its end. Once all ten tabs fit, that old offset must not
        // leave a fade behind.
        bar.resize(2400, CategoryTabs::barHeight);
        QTRY_VERIFY(!bar.isScrolling());
        QVERIFY(!bar.fadeLeft() && !bar.fadeRight());
    }

    void choosingAFarTabSelectsItAndBringsItToTheMiddle()
    {
        NavFixture f;
        QList<MailCategory> tabs = MailCategory::builtins();
        // Eight extra tabs put two more after c5, giving it room to reach the middle. The last tab
        // would be stopped by the scroll limit first.
        for (int i = 0; i < 8; ++i)
            tabs << custom(QStringLiteral("c%1").arg(i), QStringLiteral("Aba pessoal %1").arg(i));
        startInbox(f, tabs);
        CategoryTabs bar(f.scope());
        bar.resize(400, CategoryTabs::barHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.scrollOffset(), 0);

        bar.tab("c5")->click();
        // Read without waiting: the selection changes within the click, and the latest message
        // request already carries the new category.
        QCOMPARE(f.mailbox->state().category->id, QStringLiteral("c5"));
        QCOMPARE(f.repository.callsTo("messages").last().category->id, QStringLiteral("c5"));
        CategoryTab *tab = bar.tab("c5");
        QVERIFY(tab->isSelected());
        // The scroll moves over 250 ms until the tab sits in the middle.
        QTRY_VERIFY(bar.scrollOffset() > 0);
        const int viewport = area(bar)->viewport()->width();
        // The tab's centre minus the scroll offset is its place in the viewport. A centre at 700
        // with an offset of 520 sits at 180, the middle of a 360 px viewport. One pixel is allowed
        // for halving whole numbers.
        QTRY_VERIFY(qAbs(tab->geometry().center().x() - bar.scrollOffset() - viewport / 2) <= 1);
        QVERIFY(bar.fadeLeft() && bar.fadeRight());
    }

    void aNewBarRevealsTheOpenTabAtOnce()
    {
        NavFixture f;
        QList<MailCategory> tabs = MailCategory::builtins();
        for (int i = 0; i < 8; ++i)
            tabs << custom(QStringLiteral("c%1").arg(i), QStringLiteral("Aba pessoal %1").arg(i));
        startInbox(f, tabs);
        // Index 9 is c5: the four built-in tabs take 0 to 3 and c0 starts at 4. It is selected
        // before the bar exists, so the bar has no change to react to and must look at the state
        // it finds.
        awaitTask(f.mailbox->selectCategory(tabs.at(9)));
        CategoryTabs bar(f.scope());
        bar.resize(400, CategoryTabs::barHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(bar.scrollOffset() > 0);
        const int viewport = area(bar)->viewport()->width();
        // A plain check, not a polling one: as soon as the offset leaves zero it must be final. An
        // animated scroll would be caught on its way.
        QVERIFY(qAbs(bar.tab("c5")->geometry().center().x() - bar.scrollOffset() - viewport / 2) <= 1);
    }

    void theMenuCustomizesOrSwitchesTabsOff()
    {
        NavFixture f;
        startInbox(f);
        CategoryTabs bar(f.scope());
        bar.resize(800, CategoryTabs::barHeight);
        bar.show();
        QCOMPARE(bar.findChild<QAbstractButton *>("tabs-menu")->toolTip(), QStringLiteral("Opções das abas"));
        QSignalSpy customize(&bar, &CategoryTabs::customizeRequested);

        PopupMenu *menu = openMenu(bar);
        QVERIFY(menu);
        QCOMPARE(menu->entries().size(), std::size_t(2));
        QCOMPARE(menu->entries().at(0).label, QStringLiteral("Personalizar abas"));
        QCOMPARE(menu->entries().at(1).label, QStringLiteral("Desligar abas"));
        QCOMPARE(menu->rowHeight(), 48);
        // A fresh menu has no row highlighted, so the first Down lands on the first entry and a
        // second Down on the next.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(customize.count(), 1);
        // Asking to customize must leave the tabs switched on.
        QCOMPARE(f.inboxTabs.state(), true);

        // Choosing an entry ends that menu, so a new one is opened and the old pointer is dropped.
        menu = openMenu(bar);
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(f.inboxTabs.state(), false);
        // The count is still the 1 from before: switching off does not also ask to customize.
        QCOMPARE(customize.count(), 1);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included at
// the end of this same file.
QTEST_MAIN(CategoryTabsTest)
#include "test_category_tabs.moc"
