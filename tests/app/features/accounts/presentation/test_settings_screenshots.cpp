// ostrel-test: xvfb screenshots
// ostrel-test: no-asan
// The accounts page with three spaces, each of its dialogs, and the tab settings page, in light
// and dark, as a person sees them.
#include "app/features/accounts/presentation/settings_fixture.h"
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "core/views/icon_button.h"
#include "core/views/segmented_button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/accounts/presentation/views/notify_dialog.h"
#include "features/accounts/presentation/views/space_dialog.h"
#include "features/mail/presentation/pages/tabs_settings_page.h"
#include "features/mail/presentation/views/tab_card.h"
#include "features/mail/presentation/views/tab_dialog.h"
#include "support/screenshot.h"

#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Added to each picture name so that the light and dark rows do not write to the same file name.
QString suffix(Appearance appearance)
{
    return appearance == Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
}

// The window with a dialog over it, as one picture.
bool saveWithDialog(QWidget *window, QWidget *dialog, const QString &name)
{
    // grab() renders the window and its child widgets only. A dialog is a window of its own, so it
    // has to be painted on top by hand.
    QPixmap picture = window->grab();
    {
        // The inner block ends the painter before the label takes the pixmap; a pixmap should not
        // be copied while it is still being painted on.
        QPainter painter(&picture);
        // Both origins are taken in screen coordinates, and their difference is the dialog's place
        // inside the window. With the window at (100, 50) and the dialog at (400, 250), it is
        // drawn at (300, 200).
        const QPoint at = dialog->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, dialog->grab());
    }
    // saveScreenshot() takes a widget, so the finished picture goes into a label of the same size.
    // An empty result counts as failure.
    QLabel holder;
    holder.setPixmap(picture);
    holder.resize(picture.size());
    return !saveScreenshot(&holder, name).isEmpty();
}

// Gives the second space a schedule covering all tabs and turns the third off, while the first
// keeps the fixture's settings, so one picture of the page shows different notification states.
// The schedule set here is also the base for the notification dialog's picture.
OstrelAccount richAccount()
{
    OstrelAccount account = threeSpaces();
    account.spaces[1].notify.mode = NotifyMode::schedule;
    account.spaces[1].notify.primaryOnly = false;
    account.spaces[2].notify.mode = NotifyMode::off;
    return account;
}

} // namespace

// Both tests run once in light and once in dark. They check that the widgets appear and that a
// picture was saved; they do not compare it with a stored one, so a change of look does not fail
// them.
class TestSettingsScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void accountsPageAndDialogs_data();
    void accountsPageAndDialogs();
    void tabsSettingsPage_data();
    void tabsSettingsPage();
};

void TestSettingsScreenshots::accountsPageAndDialogs_data()
{
    QTest::addColumn<Appearance>("appearance");
    QTest::newRow("light") << Appearance::light;
    QTest::newRow("dark") << Appearance::dark;
}

void TestSettingsScreenshots::accountsPageAndDialogs()
{
    QFETCH(Appearance, appearance);
    AccountsFixture fixture(richAccount(), appearance);
    fixture.window->resize(1000, 860);
    // The page is created before the window is shown. A child added to a window that is already
    // visible stays hidden until it is shown itself.
    auto *page = new AccountsPage(fixture.cubit, AppScope{}, fixture.window.get());
    page->resize(fixture.window->size());
    fixture.show();
    QTest::qWait(100);
    QVERIFY(!saveScreenshot(fixture.window.get(), QStringLiteral("accounts-page") + suffix(appearance)).isEmpty());

    // open() returns at once, unlike exec(), so the test can go on to take the picture. Each
    // dialog is rejected afterwards, and the short wait lets it close before the next one opens
    // over the same window.
    auto shoot = [&](QDialog *dialog, const QString &name) {
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(100);
        QVERIFY(saveWithDialog(fixture.window.get(), dialog, name + suffix(appearance)));
        dialog->reject();
        QTest::qWait(20);
    };

    auto *space = new SpaceDialog(fixture.cubit, fixture.cubit.state().account->spaces[1], page);
    shoot(space, QStringLiteral("space-dialog"));

    auto *link = new LinkMailboxDialog(fixture.cubit, std::nullopt, page);
    // Filled in before the dialog opens, so the picture shows a completed form. The password has
    // the four-letter groups of an app password.
    link->findChild<TextField *>(QStringLiteral("link-email"))->setText(QStringLiteral("ana.lima@gmail.com"));
    link->findChild<TextField *>(QStringLiteral("link-password"))->setText(QStringLiteral("abcd efgh ijkl mnop"));
    shoot(link, QStringLiteral("link-mailbox-dialog-gmail"));

    auto *linkOstrel = new LinkMailboxDialog(fixture.cubit, std::nullopt, page);
    linkOstrel->findChild<TextField *>(QStringLiteral("link-email"))->setText(QStringLiteral("contato@acme.com.br"));
    linkOstrel->submit(); // no password: the validation text
    shoot(linkOstrel, QStringLiteral("link-mailbox-dialog"));

    // A copy of the space, so the edits below reach the dialog but not the cubit's state. The
    // result is a weekend schedule from 22:00 (1320) to 06:00 (360), which crosses midnight.
    Space night = fixture.cubit.state().account->spaces[1];
    night.notify.days = {0, 6};
    night.notify.start = 22 * 60;
    night.notify.end = 6 * 60;
    auto *notify = new NotifyDialog(fixture.cubit, night, page);
    shoot(notify, QStringLiteral("notify-dialog"));

    auto *password = new MailboxPasswordDialog(fixture.cubit, QStringLiteral("ana@acme.com.br"), page);
    shoot(password, QStringLiteral("mailbox-password-dialog"));
}

void TestSettingsScreenshots::tabsSettingsPage_data()
{
    // Shares the light and dark rows, so an appearance added there is pictured for both pages.
    accountsPageAndDialogs_data();
}

void TestSettingsScreenshots::tabsSettingsPage()
{
    QFETCH(Appearance, appearance);
    FakeMailRepository repository;
    repository.config.tabs << MailCategory{QStringLiteral("tab1"), QStringLiteral("Clientes"), QStringLiteral("work"),
                                           QStringLiteral("#2563EB"), false}
                           << MailCategory{QStringLiteral("tab2"), QStringLiteral("Contas"), QStringLiteral("receipt"),
                                           std::nullopt, false};
    repository.config.tabs[1].hidden = true;
    // One rule names a full address and the other a whole domain. Both lead to tab1, the card that
    // is expanded for the picture.
    repository.config.rules = {{QStringLiteral("joao@acme.com.br"), QStringLiteral("tab1")},
                               {QStringLiteral("@cliente.com.br"), QStringLiteral("tab1")}};
    // Declared after the repository, so it is destroyed first, together with the page it owns. The
    // page's pointer to the repository therefore stays valid for as long as the page lives.
    QWidget window;
    new ThemeHost(&window, ostrelTheme(appearance, 0xFF2563EB));
    window.resize(1000, 860);
    MailboxScope scope;
    scope.repository = &repository;
    auto *page = new TabsSettingsPage(scope, QStringLiteral("ana@acme.com.br"), &window);
    page->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Polls until the card exists, because the next line uses the result of the same lookup
    // without a null check.
    QTRY_VERIFY(window.findChild<TabCard *>(QStringLiteral("tab-card-tab1")));
    window.findChild<TabCard *>(QStringLiteral("tab-card-tab1"))->setExpanded(true);
    QTest::qWait(100);
    QVERIFY(!saveScreenshot(&window, QStringLiteral("tabs-settings-page") + suffix(appearance)).isEmpty());

    // Index 4 counts from the head of the whole list. Two entries were appended above, so the fake
    // repository must start with at least three tabs for this index to be valid.
    auto *dialog = new TabDialog(repository.config.tabs[4], page);
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(100);
    QVERIFY(saveWithDialog(&window, dialog, QStringLiteral("tab-dialog") + suffix(appearance)));
    dialog->reject();
}

QTEST_MAIN(TestSettingsScreenshots)
#include "test_settings_screenshots.moc"
