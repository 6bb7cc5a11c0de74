/*
 * Checks how spaces are shown and switched: their colours and icons, the space switcher, the
 * mailbox button with its menu, and the page for a space without mailboxes. Each widget test loads
 * an account into a NavFixture and builds its view on the fixture's accounts object. Actions go in
 * through the widgets, and results are read from accounts->state() and from child widgets found by
 * object name. The views replace some children when the state changes, so the lookup helpers call
 * drainDeletes() first to avoid finding old ones.
 */
#include "app/features/mail/presentation/views/nav_fixture.h"
#include "core/views/chip.h"
#include "features/accounts/presentation/pages/empty_space_page.h"
#include "features/accounts/presentation/views/mailbox_switcher_button.h"
#include "features/accounts/presentation/views/space_style.h"
#include "features/accounts/presentation/views/space_switcher.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Lets QVariant hold an IconKind, which the data column in icons_data() and its QFETCH depend on.
Q_DECLARE_METATYPE(ostrel::IconKind)

namespace {

const QString kAna = QStringLiteral("ana@ostrel.com");
const QString kAnaGmail = QStringLiteral("ana.silva@gmail.com");
const QString kWork = QStringLiteral("ana@firma.com.br");

// Pessoal holds two mailboxes (the Gmail one listed first but not primary), Trabalho one,
// Vazio none.
OstrelAccount threeSpaces()
{
    // The last space has a colour text that cannot be parsed, so building its views also goes
    // through the fallback colour.
    return OstrelAccount{kAna,
                         {makeSpace("s1", "Pessoal", "#16A34A", "person",
                                    {mailboxOf(kAnaGmail, false, "gmail"), mailboxOf(kAna, true)}),
                          makeSpace("s2", "Trabalho", "#1D4ED8", "work", {mailboxOf(kWork, true)}),
                          makeSpace("s3", "Vazio", "not a colour", "folder", {})}};
}

// Lists the names in the order of the widget tree, so comparing the list also checks the order in
// which the buttons are laid out. Hidden buttons are left out.
QStringList buttonNames(QWidget &root)
{
    drainDeletes();
    QStringList names;
    for (QAbstractButton *button : root.findChildren<QAbstractButton *>()) {
        if (!button->isHidden())
            names << button->objectName();
    }
    return names;
}

// Gives null when no button has the name. A button replaced by a state change may share its name
// with the new one, so pending deletions are finished before the search.
QAbstractButton *button(QWidget &root, const QString &name)
{
    drainDeletes();
    return root.findChild<QAbstractButton *>(name);
}

// The click opens the menu without blocking, so its pointer can be read right away. It is valid
// only while that menu is open; call this again for each opening.
QWidget *openSwitchMenu(MailboxSwitcherButton &pill)
{
    pill.click();
    return pill.menu();
}

} // namespace

class SpaceViewsTest : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy stores signal arguments through the meta-type system and needs this type
    // registered to record addMailboxRequested.
    void initTestCase() { qRegisterMetaType<std::optional<QString>>(); }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("with hash") << "#16A34A" << QRgb(0xFF16A34A);
        QTest::newRow("without hash") << "16A34A" << QRgb(0xFF16A34A);
        QTest::newRow("lower case") << "#e0a526" << QRgb(0xFFE0A526);
        // The leading 80 would be the alpha in an eight-digit colour. It is dropped, and the
        // result is fully opaque.
        QTest::newRow("eight digits: last six, opaque") << "#80FF0000" << QRgb(0xFFFF0000);
        // Three digits are read as the plain number 0xFFF and not doubled as in CSS, so this gives
        // 000FFF and not white.
        QTest::newRow("short number") << "#fff" << QRgb(0xFF000FFF);
        // Text that is not a number gives the fallback colour, and so do the two rows below.
        QTest::newRow("empty") << "" << QRgb(0xFFE0A526);
        QTest::newRow("not hexadecimal") << "verde" << QRgb(0xFFE0A526);
        QTest::newRow("two hashes") << "##16A34A" << QRgb(0xFFE0A526);
        // A single # is dropped wherever it stands, which leaves 16A34A here. In the row above one
        // # remains after that, so the text is not a number.
        QTest::newRow("hash inside") << "16#A34A" << QRgb(0xFF16A34A);
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QRgb, expected);
        QCOMPARE(colorFromHex(text).rgba(), expected);
        // The colour of a space must come out the same as converting its stored text directly.
        Space space;
        space.color = text;
        QCOMPARE(spaceColor(space).rgba(), expected);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<IconKind>("icon");
        QTest::newRow("person") << "person" << IconKind::person;
        QTest::newRow("work") << "work" << IconKind::work;
        QTest::newRow("home") << "home" << IconKind::home;
        // The one known key whose icon goes by a different name.
        QTest::newRow("store") << "store" << IconKind::storefront;
        QTest::newRow("school") << "school" << IconKind::school;
        QTest::newRow("groups") << "groups" << IconKind::groups;
        QTest::newRow("favorite") << "favorite" << IconKind::favorite;
        QTest::newRow("star") << "star" << IconKind::star;
        QTest::newRow("the default key") << "folder" << IconKind::folder;
        // A key that is not known falls back to the folder icon instead of failing.
        QTest::newRow("unknown") << "rocket" << IconKind::folder;
    }
    void icons()
    {
        QFETCH(QString, key);
        QFETCH(IconKind, icon);
        QCOMPARE(spaceIcon(key), icon);
    }

    void labelledSwitcherChipsAndMailboxTiles()
    {
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        SpaceSwitcher switcher(*f.accounts, true);
        switcher.resize(256, 300);
        switcher.show();
        // The chips of all the spaces come first, then one tile for each mailbox of the open
        // space. The tiles keep the account's order, so the Gmail one leads although it is not the
        // primary.
        QCOMPARE(buttonNames(switcher), QStringList({"space-Pessoal", "space-Trabalho", "space-Vazio",
                                                    "mailbox-" + kAnaGmail, "mailbox-" + kAna}));
        QVERIFY(button(switcher, "space-Pessoal")->isChecked());
        QVERIFY(!button(switcher, "space-Trabalho")->isChecked());
        QVERIFY(button(switcher, "mailbox-" + kAna)->isChecked());
        QVERIFY(!button(switcher, "mailbox-" + kAnaGmail)->isChecked());

        // The tile picks a mailbox of the open space; the tiles stay and move their mark.
        QStringList log;
        // Records the mailbox that is open at the moment the signal arrives. The log checked below
        // holds the old mailbox for each click, which shows that aboutToAct comes before the state
        // changes.
        connect(&switcher, &SpaceSwitcher::aboutToAct, &switcher,
                [&] { log << "about:" + f.accounts->state().mailbox.value_or(QString()); });
        button(switcher, "mailbox-" + kAnaGmail)->click();
        QCOMPARE(f.accounts->state().mailbox, kAnaGmail);
        QVERIFY(button(switcher, "mailbox-" + kAnaGmail)->isChecked());
        QVERIFY(!button(switcher, "mailbox-" + kAna)->isChecked());

        // A space with a single mailbox lists no tiles; a click does not flip a chip by itself.
        button(switcher, "space-Trabalho")->click();
        QCOMPARE(f.accounts->state().spaceId, QStringLiteral("s2"));
        QCOMPARE(log, QStringList({"about:" + kAna, "about:" + kAnaGmail}));
        QCOMPARE(buttonNames(switcher), QStringList({"space-Pessoal", "space-Trabalho", "space-Vazio"}));
        QVERIFY(button(switcher, "space-Trabalho")->isChecked());
        // A plain checkable button would lose its mark on a second click. The chip must keep it,
        // because the mark follows the open space.
        button(switcher, "space-Trabalho")->click();
        QVERIFY(button(switcher, "space-Trabalho")->isChecked());
    }

    void iconSwitcherShowsOneDotPerSpace()
    {
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        SpaceSwitcher switcher(*f.accounts, false);
        switcher.show();
        // Pessoal is open and holds two mailboxes, yet the unlabelled form shows no tiles for
        // them.
        QCOMPARE(buttonNames(switcher), QStringList({"space-Pessoal", "space-Trabalho", "space-Vazio"}));
        QAbstractButton *dot = button(switcher, "space-Trabalho");
        QCOMPARE(dot->size(), QSize(40, 40));
        QCOMPARE(dot->toolTip(), QStringLiteral("Trabalho"));
        QVERIFY(button(switcher, "space-Pessoal")->isChecked());
        QVERIFY(!dot->isChecked());
        dot->setFocus();
        // A dot must work from the keyboard too, not only by mouse.
        QTest::keyClick(dot, Qt::Key_Return);
        QTRY_COMPARE(f.accounts->state().spaceId, QStringLiteral("s2"));

        // Labelled, the same spaces become 32 px chips in place of the 40 px dots.
        switcher.setLabelled(true);
        QTRY_COMPARE(button(switcher, "space-Trabalho")->size().height(), 32);
    }

    void switchButtonLabel_data()
    {
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("label");
        QTest::newRow("full") << kWork << false << "Trabalho · " + kWork;
        QTest::newRow("compact") << kWork << true << "Trabalho";
        // No space name is available for this mailbox, so the address is shown alone, even in the
        // compact form.
        QTest::newRow("held by no space") << "outro@x.com" << false << "outro@x.com";
        QTest::newRow("held by no space, compact") << "outro@x.com" << true << "outro@x.com";
    }
    void switchButtonLabel()
    {
        QFETCH(QString, mailbox);
        QFETCH(bool, compact);
        QFETCH(QString, label);
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        MailboxSwitcherButton pill(*f.accounts, mailbox);
        pill.setCompact(compact);
        QCOMPARE(pill.label(), label);
        QCOMPARE(pill.objectName(), QStringLiteral("current-space"));
        QCOMPARE(pill.toolTip(), QStringLiteral("Trocar de caixa"));
        // Screen readers get the same text as the visible label, so it must be updated when the
        // button turns compact.
        QCOMPARE(pill.accessibleName(), label);
    }

    void switchMenuListsEveryMailboxBySpace()
    {
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        MailboxSwitcherButton pill(*f.accounts, kAna);
        pill.show();
        QWidget *menu = openSwitchMenu(pill);
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("switch-menu"));
        QStringList names;
        for (QAbstractButton *entry : menu->findChildren<QAbstractButton *>())
            names << entry->objectName();
        // The mailboxes follow the order of the spaces and of each space's own list, with the
        // manage entry last. Vazio has no mailbox and adds no button.
        QCOMPARE(names, QStringList({"switch-" + kAnaGmail, "switch-" + kAna, "switch-" + kWork, "_manage"}));
        QVERIFY(button(*menu, "switch-" + kAna)->property("marked").toBool());
        QVERIFY(!button(*menu, "switch-" + kWork)->property("marked").toBool());
        // The provider follows the address after two spaces. A mailbox without a provider has just
        // its address, as the next line checks.
        QCOMPARE(button(*menu, "switch-" + kAnaGmail)->accessibleName(), kAnaGmail + "  Gmail");
        QCOMPARE(button(*menu, "switch-" + kAna)->accessibleName(), kAna);
        QCOMPARE(button(*menu, "_manage")->accessibleName(), QStringLiteral("Contas e espaços"));
        QStringList texts;
        // What remains after leaving out the buttons are the space headings and the note under the
        // empty space.
        for (QWidget *row : menu->findChildren<QWidget *>()) {
            if (!qobject_cast<QAbstractButton *>(row) && !row->accessibleName().isEmpty())
                texts << row->accessibleName();
        }
        QCOMPARE(texts, QStringList({"Pessoal", "Trabalho", "Vazio", "Nenhuma caixa"}));

        // Keyboard: focus starts on the open mailbox; Down, Enter picks the next one.
        QTRY_VERIFY(button(*menu, "switch-" + kAna)->hasFocus());
        // The keys go to whichever widget has the focus, since each Down moves it. This one passes
        // over the Trabalho heading and lands on the next mailbox.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(button(*menu, "switch-" + kWork)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.accounts->state().mailbox, kWork);
        // The menu closes through the event loop, so the check polls until the button no longer
        // has one.
        QTRY_VERIFY(!pill.menu());
    }

    void manageEntryAndDismissing()
    {
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        MailboxSwitcherButton pill(*f.accounts, kAna);
        pill.show();
        QSignalSpy manage(&pill, &MailboxSwitcherButton::manageRequested);
        QWidget *menu = openSwitchMenu(pill);
        // Escape must close the menu without picking a mailbox or asking for the accounts page.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!pill.menu());
        QCOMPARE(manage.count(), 0);
        QCOMPARE(f.accounts->state().mailbox, kAna);

        // The first menu is gone, so the pointer is taken again from a fresh opening.
        menu = openSwitchMenu(pill);
        button(*menu, "_manage")->click();
        QCOMPARE(manage.count(), 1);
        QCOMPARE(f.accounts->state().mailbox, kAna);
    }

    void emptySpacePageOffersTheOtherSpaces()
    {
        NavFixture f;
        f.loadAccount(threeSpaces(), kAna);
        f.accounts->selectSpace(QStringLiteral("s3"));
        // Opening a space without mailboxes leaves no mailbox selected, not the one from the
        // previous space.
        QCOMPARE(f.accounts->state().mailbox, std::nullopt);
        EmptySpacePage page(*f.accounts);
        page.resize(900, 700);
        page.show();
        QCOMPARE(page.findChild<QLabel *>("empty-space-title")->text(), QStringLiteral("Nenhuma caixa em Vazio"));
        QStringList chips;
        for (Chip *chip : page.findChildren<Chip *>())
            chips << chip->text();
        // Each space except the open one is offered, in account order.
        QCOMPARE(chips, QStringList({"Ir para Pessoal", "Ir para Trabalho"}));

        QSignalSpy add(&page, &EmptySpacePage::addMailboxRequested);
        QSignalSpy accounts(&page, &EmptySpacePage::accountsRequested);
        button(page, "add-mailbox")->click();
        QCOMPARE(add.count(), 1);
        // The request carries the id of the open space, so the receiver knows where the new
        // mailbox belongs.
        QCOMPARE(add.first().at(0).value<std::optional<QString>>(), std::optional<QString>("s3"));
        button(page, "manage-accounts")->click();
        QCOMPARE(accounts.count(), 1);

        button(page, "goto-space-Trabalho")->click();
        QCOMPARE(f.accounts->state().spaceId, QStringLiteral("s2"));
        // Changing the space replaces the title label; without this the search could still find
        // the old one.
        drainDeletes();
        // The page names whichever space is open and does not look at its mailboxes: Trabalho has
        // one. Deciding when to show the page is left to its user.
        QCOMPARE(page.findChild<QLabel *>("empty-space-title")->text(), QStringLiteral("Nenhuma caixa em Trabalho"));
    }

    void emptySpacePageWithOneSpaceOrNone()
    {
        NavFixture f;
        f.loadAccount(OstrelAccount{kAna, {makeSpace("s1", "Único", "#16A34A", "star", {})}}, kAna);
        EmptySpacePage page(*f.accounts);
        page.show();
        QCOMPARE(page.findChild<QLabel *>("empty-space-title")->text(), QStringLiteral("Nenhuma caixa em Único"));
        QVERIFY(page.findChildren<Chip *>().isEmpty());
        // With no other space to go to, the whole section is hidden, not just left without chips.
        QVERIFY(page.findChild<QWidget *>("other-spaces")->isHidden());

        NavFixture g;
        // An account without spaces has no name to show, so the title uses a general wording.
        g.loadAccount(OstrelAccount{kAna, {}}, kAna);
        EmptySpacePage bare(*g.accounts);
        QCOMPARE(bare.findChild<QLabel *>("empty-space-title")->text(), QStringLiteral("Nenhuma caixa em este espaço"));
        QSignalSpy add(&bare, &EmptySpacePage::addMailboxRequested);
        button(bare, "add-mailbox")->click();
        // With no open space the request still goes out, but carries no id.
        QCOMPARE(add.first().at(0).value<std::optional<QString>>(), std::nullopt);
    }
};

QTEST_MAIN(SpaceViewsTest)
#include "test_space_views.moc"
