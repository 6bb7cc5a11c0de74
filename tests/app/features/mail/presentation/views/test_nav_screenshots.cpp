// ostrel-test: xvfb
// ostrel-test: no-asan
// ostrel-test: screenshots
#include "app/features/mail/presentation/views/nav_fixture.h"
#include "core/theme/theme_host.h"
#include "core/views/divider.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/pages/empty_space_page.h"
#include "features/accounts/presentation/views/mailbox_switcher_button.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/mail_search_field.h"
#include "support/screenshot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Serves as the account's email, as its first mailbox and as the key given to loadAccount and the
// switcher, so these have to agree.
const QString kAna = QStringLiteral("ana@ostrel.com");

// Three spaces that differ in what they hold: s1 has two mailboxes, s2 has one and s3 has none.
// The empty-space test relies on s3 staying without mailboxes.
OstrelAccount demoAccount()
{
    return OstrelAccount{kAna,
                         {makeSpace("s1", "Pessoal", "#16A34A", "person",
                                    {mailboxOf(kAna, true), mailboxOf("ana.silva@gmail.com", false, "gmail")}),
                          makeSpace("s2", "Trabalho", "#1D4ED8", "work", {mailboxOf("ana@firma.com.br", true)}),
                          makeSpace("s3", "Loja", "#DB2777", "store", {})}};
}

// A plain surface to put the pieces on, as the mailbox screen does.
class Surface : public QWidget
{
protected:
    // The theme is looked up at paint time, so the surface can be created before the ThemeHost
    // that gives it its colours.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::of(this).colors.surface);
    }
};

} // namespace

// Each test fills a NavFixture, builds real widgets on it and saves what they look like; the
// checks only cover that the windows appear and the pictures get written.
class NavScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void mailboxNavigation_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("light") << false << true;
        QTest::newRow("dark") << true << true;
        QTest::newRow("light collapsed") << false << false;
    }
    // Takes two pictures for each data row: the whole window, then the menu that the switcher
    // button opens.
    void mailboxNavigation()
    {
        QFETCH(bool, dark);
        QFETCH(bool, pinned);
        NavFixture f;
        f.loadAccount(demoAccount(), kAna);
        QList<MailCategory> tabs = MailCategory::builtins();
        // A custom category after the built-in ones. Its id must match the "bills" key in the
        // counts below for the tab to have numbers.
        MailCategory bills;
        bills.id = QStringLiteral("bills");
        bills.name = QStringLiteral("Contas");
        bills.icon = QStringLiteral("receipt");
        bills.color = QStringLiteral("#7C3AED");
        tabs << bills;
        // Answers with an empty page that carries only the tabs and their counts, since no message
        // list is drawn here. It is set before startMailbox, so pages requested from then on
        // already have the extra tab. The tabs are captured by value, so the answer does not
        // depend on the local list.
        f.repository.onMessages = [tabs](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice({}, call.page, call.pageSize);
            page.tabs = tabs;
            page.categories = {{"primary", CategoryCount{120, 4}}, {"promotions", CategoryCount{3000, 1204}},
                               {"updates", CategoryCount{20, 0}}, {"bills", CategoryCount{9, 2}}};
            return page;
        };
        f.startMailbox({makeFolder("INBOX", FolderRole::inbox, 4), makeFolder("Starred", FolderRole::flagged),
                        makeFolder("Drafts", FolderRole::drafts, 1), makeFolder("Sent", FolderRole::sent),
                        makeFolder("Archive", FolderRole::archive), makeFolder("Spam", FolderRole::junk, 12),
                        makeFolder("Trash", FolderRole::trash), makeFolder("Projetos", FolderRole::other, 3),
                        makeFolder("All", FolderRole::all)});
        // One toggle takes the menu out of its starting state. It happens before FolderMenu is
        // built, so the widget starts out collapsed and does not have to change on screen.
        if (!pinned)
            f.menu.toggle();

        // Declared after the fixture and so destroyed before it: the child widgets refer to the
        // fixture's cubits and must go first.
        Surface window;
        window.resize(1180, 720);
        // The seed colour is the s1 space's #16A34A behind an FF byte.
        ThemeHost host(&window, ostrelTheme(dark ? Appearance::dark : Appearance::light, 0xFF16A34A));
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *menu = new FolderMenu(f.scope(), false, &window);
        row->addWidget(menu);
        row->addWidget(new Divider(Qt::Vertical, &window));
        auto *pane = new QVBoxLayout;
        pane->setContentsMargins(0, 0, 0, 0);
        pane->setSpacing(0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(16, 8, 16, 8);
        bar->setSpacing(12);
        auto *search = new MailSearchField(*f.mailbox, &window);
        search->field()->setText(QStringLiteral("fatura "));
        bar->addWidget(search, 1);
        auto *pill = new MailboxSwitcherButton(*f.accounts, kAna, &window);
        bar->addWidget(pill);
        pane->addLayout(bar);
        pane->addWidget(new CategoryTabs(f.scope(), &window));
        // Nothing follows the tabs, so the stretch takes the free height and keeps the search bar
        // and tabs at the top.
        pane->addStretch(1);
        row->addLayout(pane, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(400); // the reveal and the fades settle
        // Spaces in the tag become underscores: "light collapsed" gives
        // nav_mailbox_light_collapsed, and the second picture adds _switch_menu to that.
        const QString name = QStringLiteral("nav_mailbox_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(!saveScreenshot(&window, name).isEmpty());

        pill->click();
        // The menu may not exist or be visible right after the click, so both are polled, the
        // pointer first.
        QTRY_VERIFY(pill->menu() && pill->menu()->isVisible());
        QTest::qWait(100);
        QWidget *popup = pill->menu();
        QVERIFY(!saveScreenshot(popup, name + QStringLiteral("_switch_menu")).isEmpty());
        popup->close();
    }

    void emptySpace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void emptySpace()
    {
        QFETCH(bool, dark);
        NavFixture f;
        f.loadAccount(demoAccount(), kAna);
        // Selecting s3 needs the account loaded first, and comes before the page is built so that
        // the page opens on the space without mailboxes.
        f.accounts->selectSpace(QStringLiteral("s3"));
        EmptySpacePage page(*f.accounts);
        page.resize(900, 640);
        // Seeded with s3's own #DB2777, so the page is drawn in the colour of the space it shows.
        ThemeHost host(&page, ostrelTheme(dark ? Appearance::dark : Appearance::light, 0xFFDB2777));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!saveScreenshot(&page, QStringLiteral("nav_empty_space_") + QTest::currentDataTag()).isEmpty());
    }
};

QTEST_MAIN(NavScreenshotsTest)
#include "test_nav_screenshots.moc"
