// The tab settings page over an in-memory mailbox: cards, switches, sender rules, the tab dialog
// and the delete confirmation.
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/chip.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/snack_bar_host.h"
#include "core/views/switch_button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/views/color_swatch.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"
#include "features/mail/presentation/pages/tabs_settings_page.h"
#include "features/mail/presentation/views/tab_card.h"
#include "features/mail/presentation/views/tab_dialog.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Checks the tab settings page alone, with a fake repository that records calls and answers from a
// configuration held in memory. Each test starts from a new window and the same tabs and rules,
// opens the page, acts on it through clicks and keys, then compares the recorded calls with what
// the page shows. The fake's configuration is shared state: a rule change is written back into it,
// so the page's next read shows the result. Tests that need a delayed or failing read set that up
// on the fake first.
MailCategory ownTab(const QString &id, const QString &name)
{
    return MailCategory{id, name, QStringLiteral("work"), QStringLiteral("#2563EB"), false};
}

} // namespace

class TestTabsSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test function and, for the data-driven ones,
    // around each row, so no tab, rule or recorded call carries over.
    void init();
    void cleanup();

    void cardsDescribeEachTab();
    void hiddenBuiltinIsShownAgainWithTheSwitch();
    void newTabButtonOnlyWithAConfiguration();
    void failedFirstLoadOffersRetry();
    // Qt Test pairs a function with its "_data" slot by name, so both have to be renamed together.
    void senderField_data();
    void senderField();
    void removingARuleForgetsTheSender();
    void tabDialogNeedsAName();
    void newTabInTheSpaceColourIsSavedWithoutColour();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void laterFailureGoesToTheSnackBar();

private:
    void open()
    {
        // The page is a child of the window, which deletes it. No layout holds it, so its size is
        // set by hand on the next line.
        m_page = new TabsSettingsPage(m_scope, QStringLiteral("ana@ostrel.com"), m_window.get());
        m_page->resize(m_window->size());
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    template<typename T>
    T *find(const QString &name)
    {
        return m_window->findChild<T *>(name);
    }
    // The tab list sent with the latest saveTabs call, or an empty list if nothing was saved. It
    // is what the page sent, before any ids are given out.
    QList<MailCategory> lastSaved()
    {
        const QList<FakeCall> saves = m_repository->callsTo(QStringLiteral("saveTabs"));
        return saves.isEmpty() ? QList<MailCategory>() : saves.last().tabs;
    }

    // Declared before the window, so it is destroyed after it even without cleanup().
    std::unique_ptr<FakeMailRepository> m_repository;
    std::unique_ptr<QWidget> m_window;
    SnackBarHost *m_snackBars = nullptr;
    MailboxScope m_scope;
    // Set by open() and owned by the window, so it is stale from cleanup() until the next open().
    TabsSettingsPage *m_page = nullptr;
};

void TestTabsSettingsPage::init()
{
    m_repository = std::make_unique<FakeMailRepository>();
    // The two own tabs join the four built-in ones already in the fake's configuration, six in
    // all. The sizes 5, 6 and 7 expected in the tests below follow from this.
    m_repository->config.tabs << ownTab(QStringLiteral("tab1"), QStringLiteral("Clientes"))
                              << ownTab(QStringLiteral("tab2"), QStringLiteral("Escola"));
    m_repository->config.tabs[1].hidden = true; // "Promoções"
    m_repository->config.rules = {{QStringLiteral("joao@acme.com"), QStringLiteral("tab1")},
                                  {QStringLiteral("@cliente.com"), QStringLiteral("tab1")},
                                  {QStringLiteral("news@loja.com"), QStringLiteral("promotions")}};
    // Rule changes reach the configuration the next read returns.
    m_repository->onChange = [this](const FakeCall &call) {
        QList<SenderRule> &rules = m_repository->config.rules;
        rules.removeIf([&](const SenderRule &r) { return r.sender == call.sender; });
        if (call.op == QLatin1String("moveSenderToCategory"))
            rules.append({call.sender, call.category->id});
    };
    m_window = std::make_unique<QWidget>();
    new ThemeHost(m_window.get(), ostrelTheme(Appearance::light));
    m_window->resize(900, 800);
    m_snackBars = new SnackBarHost(m_window.get());
    // Starts from an empty scope so that no pointer from the previous test stays in it. The
    // navigator isn't set, because these tests never leave the page.
    m_scope = MailboxScope{};
    m_scope.repository = m_repository.get();
    m_scope.snackBars = m_snackBars;
}

void TestTabsSettingsPage::cleanup()
{
    // The page reaches the repository through a raw pointer in the scope, so the window and the
    // page in it are destroyed first.
    m_window.reset();
    m_repository.reset();
}

void TestTabsSettingsPage::cardsDescribeEachTab()
{
    open();
    // tab2 is the last tab in the configuration, so waiting for its card before looking at the
    // others is enough.
    QTRY_VERIFY(find<TabCard>(QStringLiteral("tab-card-tab2")));
    auto subtitle = [this](const QString &id) {
        auto *label = find<TabCard>(QStringLiteral("tab-card-") + id)->findChild<Label *>(QStringLiteral("tab-subtitle"));
        // A hidden label counts as no subtitle, so leftover text in it can't pass for a visible
        // one.
        return label->isVisibleTo(m_page) ? label->text() : QString();
    };
    QCOMPARE(subtitle(QStringLiteral("primary")), QStringLiteral("Padrão"));
    // The parts are joined in a fixed order: built-in, hidden, number of senders. One rule gives
    // the singular "remetente", two give "remetentes", and an own tab without rules has a text of
    // its own.
    QCOMPARE(subtitle(QStringLiteral("promotions")), QStringLiteral("Padrão · escondida · 1 remetente"));
    QCOMPARE(subtitle(QStringLiteral("social")), QStringLiteral("Padrão"));
    QCOMPARE(subtitle(QStringLiteral("tab1")), QStringLiteral("2 remetentes"));
    QCOMPARE(subtitle(QStringLiteral("tab2")), QStringLiteral("nenhum remetente ainda"));

    auto *primary = find<SwitchButton>(QStringLiteral("show-primary"));
    // The primary tab can't be hidden, so its switch is on and disabled, with a tooltip that says
    // why.
    QVERIFY(primary->isChecked());
    QVERIFY(!primary->isEnabled());
    QCOMPARE(primary->toolTip(), QStringLiteral("A Principal sempre aparece"));
    QCOMPARE(find<SwitchButton>(QStringLiteral("show-social"))->toolTip(), QStringLiteral("Esconder aba"));
    QCOMPARE(find<SwitchButton>(QStringLiteral("show-promotions"))->toolTip(), QStringLiteral("Mostrar aba"));
    // Own tabs are edited and deleted, never switched; built-in ones never deleted.
    QVERIFY(find<IconButton>(QStringLiteral("edit-tab1")));
    QVERIFY(find<IconButton>(QStringLiteral("delete-tab1")));
    QVERIFY(!find<SwitchButton>(QStringLiteral("show-tab1")));
    QVERIFY(!find<IconButton>(QStringLiteral("delete-primary")));

    // Expanded: the rules as chips, or the empty text.
    QTest::mouseClick(find<IconButton>(QStringLiteral("expand-tab1")), Qt::LeftButton);
    QVERIFY(find<Chip>(QStringLiteral("rule-joao@acme.com"))->isVisible());
    QVERIFY(find<Chip>(QStringLiteral("rule-@cliente.com"))->isVisible());
    QTest::mouseClick(find<IconButton>(QStringLiteral("expand-tab2")), Qt::LeftButton);
    QVERIFY(find<TabCard>(QStringLiteral("tab-card-tab2"))->findChild<Label *>(QStringLiteral("rules-empty"))->isVisible());
}

void TestTabsSettingsPage::hiddenBuiltinIsShownAgainWithTheSwitch()
{
    open();
    QTRY_VERIFY(find<SwitchButton>(QStringLiteral("show-promotions")));
    auto *toggle = find<SwitchButton>(QStringLiteral("show-promotions"));
    QVERIFY(!toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("saveTabs")).size(), 1);
    const QList<MailCategory> sent = lastSaved();
    QCOMPARE(sent.size(), 6);
    // "Promoções" was the only hidden tab, so after switching it on the list sent has none hidden.
    for (const MailCategory &tab : sent)
        QCOMPARE(tab.hidden, false);
    // The switch is looked up again, because the card may have been rebuilt from the saved
    // configuration.
    QTRY_COMPARE(find<SwitchButton>(QStringLiteral("show-promotions"))->toolTip(), QStringLiteral("Esconder aba"));
    // And hiding "Social" sends the list with only that one hidden.
    QTest::mouseClick(find<SwitchButton>(QStringLiteral("show-social")), Qt::LeftButton);
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("saveTabs")).size(), 2);
    // The second save builds on the result of the first. If the page still worked from its initial
    // list, "Promoções" would come out hidden here too.
    for (const MailCategory &tab : lastSaved())
        QCOMPARE(tab.hidden, tab.id == QLatin1String("social"));
}

void TestTabsSettingsPage::newTabButtonOnlyWithAConfiguration()
{
    // Set before the page opens, so the first read stays unanswered and the loading state can be
    // examined until releaseAll().
    m_repository->hold = true;
    open();
    QTRY_COMPARE(m_repository->heldCount(), 1);
    QVERIFY(find<QWidget>(QStringLiteral("tabs-loading"))->isVisible());
    // The button already exists while loading and is merely hidden, so the check is on its
    // visibility and not on its presence.
    QVERIFY(!find<Button>(QStringLiteral("new-tab"))->isVisible());
    m_repository->releaseAll();
    QTRY_VERIFY(find<Button>(QStringLiteral("new-tab"))->isVisible());
}

void TestTabsSettingsPage::failedFirstLoadOffersRetry()
{
    int reads = 0;
    m_repository->onTabs = [this, &reads](const FakeCall &) -> TabsConfig {
        // The first read fails and later ones succeed, so a single click on retry is enough to
        // recover.
        if (++reads == 1)
            throw Failure(QStringLiteral("Sem conexão com o servidor."));
        return m_repository->config;
    };
    open();
    QTRY_VERIFY(find<Label>(QStringLiteral("tabs-error")));
    QCOMPARE(find<Label>(QStringLiteral("tabs-error"))->text(), QStringLiteral("Sem conexão com o servidor."));
    QVERIFY(!find<Button>(QStringLiteral("new-tab"))->isVisible());
    // With no configuration to show yet, the failure takes the place of the list and isn't
    // repeated in the snack bar.
    QVERIFY(!m_snackBars->isShowing());
    QTest::mouseClick(find<Button>(QStringLiteral("tabs-retry")), Qt::LeftButton);
    QTRY_VERIFY(find<TabCard>(QStringLiteral("tab-card-tab1")));
    QVERIFY(find<Button>(QStringLiteral("new-tab"))->isVisible());
}

void TestTabsSettingsPage::senderField_data()
{
    QTest::addColumn<QString>("typed");
    // An empty "sent" marks input that must be refused. Otherwise it is the exact text the
    // repository should receive, trimmed and in lower case: "  @Cliente.COM.br " becomes
    // "@cliente.com.br".
    QTest::addColumn<QString>("sent");
    QTest::newRow("domain without a dot") << "@cliente" << "";
    QTest::newRow("two @") << "a@b@c.com" << "";
    QTest::newRow("space inside") << "ana maria@x.com" << "";
    QTest::newRow("empty") << "   " << "";
    QTest::newRow("domain") << "  @Cliente.COM.br " << "@cliente.com.br";
    QTest::newRow("address") << "Maria@Acme.com" << "maria@acme.com";
}

void TestTabsSettingsPage::senderField()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    open();
    QTRY_VERIFY(find<TabCard>(QStringLiteral("tab-card-tab2")));
    QTest::mouseClick(find<IconButton>(QStringLiteral("expand-tab2")), Qt::LeftButton);
    auto *field = find<TextField>(QStringLiteral("add-sender-tab2"));
    QTest::keyClicks(field->lineEdit(), typed);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    if (sent.isEmpty()) {
        QCOMPARE(field->errorText().value_or(QString()),
                 QStringLiteral("Use um e-mail (ana@cliente.com.br) ou @domínio (@cliente.com.br)."));
        // Refused text stays exactly as typed, blanks included, so the user can correct it.
        QCOMPARE(field->text(), typed);
        // Lets the event loop run for a moment, so that a call made late would be recorded before
        // the list is checked for being empty.
        QTest::qWait(10);
        QVERIFY(m_repository->callsTo(QStringLiteral("moveSenderToCategory")).isEmpty());
        return;
    }
    QVERIFY(!field->errorText());
    // An accepted entry empties the field at once, before the repository call is awaited.
    QCOMPARE(field->text(), QString());
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("moveSenderToCategory")).size(), 1);
    const FakeCall call = m_repository->callsTo(QStringLiteral("moveSenderToCategory")).first();
    QCOMPARE(call.sender, sent);
    QCOMPARE(call.category->id, QStringLiteral("tab2"));
    // The chip shows that the page has read the configuration again, since the new rule gets there
    // through the onChange handler set in init().
    QTRY_VERIFY(find<Chip>(QStringLiteral("rule-") + sent));
    // The card stays open while it is redrawn.
    QVERIFY(find<TabCard>(QStringLiteral("tab-card-tab2"))->isExpanded());
    QCOMPARE(find<TabCard>(QStringLiteral("tab-card-tab2"))->findChild<Label *>(QStringLiteral("tab-subtitle"))->text(),
             QStringLiteral("1 remetente"));
}

void TestTabsSettingsPage::removingARuleForgetsTheSender()
{
    open();
    QTRY_VERIFY(find<TabCard>(QStringLiteral("tab-card-tab1")));
    QTest::mouseClick(find<IconButton>(QStringLiteral("expand-tab1")), Qt::LeftButton);
    Chip *chip = find<Chip>(QStringLiteral("rule-joao@acme.com"));
    QCOMPARE(chip->toolTip(), QStringLiteral("Tirar desta aba"));
    // The click has to land on the chip's remove area, so its centre is passed as the position.
    // Without one, mouseClick would hit the middle of the chip.
    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->removeRect().center());
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("forgetSender")).size(), 1);
    QCOMPARE(m_repository->callsTo(QStringLiteral("forgetSender")).first().sender, QStringLiteral("joao@acme.com"));
    // The handler in init() removed the rule from the configuration, so the chip goes away once
    // the page has been refreshed.
    QTRY_VERIFY(!find<Chip>(QStringLiteral("rule-joao@acme.com")));
}

void TestTabsSettingsPage::tabDialogNeedsAName()
{
    open();
    QTRY_VERIFY(find<Button>(QStringLiteral("new-tab"))->isVisible());
    QTest::mouseClick(find<Button>(QStringLiteral("new-tab")), Qt::LeftButton);
    TabDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<TabDialog>(QString())) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Nova aba"));
    auto *save = dialog->findChild<Button *>(QStringLiteral("tab-save"));
    auto *name = dialog->findChild<TextField *>(QStringLiteral("tab-name"));
    QVERIFY(!save->isEnabled());
    // A name made of blanks counts as no name. The button stays disabled, and Return must not get
    // round it and close the dialog.
    QTest::keyClicks(name->lineEdit(), QStringLiteral("   "));
    QVERIFY(!save->isEnabled());
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    // The icons of the built-in tabs are never offered.
    for (const QString key : {"inbox", "local_offer", "people", "info"})
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("tab-icon-") + key));
    // The anchored pattern counts all the icon buttons in the dialog, so adding or removing an
    // icon on offer means changing this number.
    QCOMPARE(dialog->findChildren<IconButton *>(QRegularExpression(QStringLiteral("^tab-icon-"))).size(), 14);
    QTest::keyClicks(name->lineEdit(), QStringLiteral("x"));
    QVERIFY(save->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The search is by type alone, so this waits until the dialog is deleted and not just hidden.
    QTRY_VERIFY(!find<TabDialog>(QString()));
    QVERIFY(m_repository->callsTo(QStringLiteral("saveTabs")).isEmpty());
}

void TestTabsSettingsPage::newTabInTheSpaceColourIsSavedWithoutColour()
{
    open();
    QTRY_VERIFY(find<Button>(QStringLiteral("new-tab"))->isVisible());
    QTest::mouseClick(find<Button>(QStringLiteral("new-tab")), Qt::LeftButton);
    TabDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<TabDialog>(QString())) && dialog->isVisible());
    auto *space = dialog->findChild<ColorSwatch *>(QStringLiteral("tab-color-space"));
    // The space's colour is selected from the start. The test leaves it so, and expects the saved
    // tab to carry no colour even though the swatch shows the theme's primary one.
    QVERIFY(space->isChecked());
    QCOMPARE(space->accessibleName(), QStringLiteral("Cor do espaço"));
    QCOMPARE(space->color(), Theme::of(m_page).colors.primary);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("tab-icon-school")), Qt::LeftButton);
    QTest::keyClicks(dialog->findChild<TextField *>(QStringLiteral("tab-name"))->lineEdit(), QStringLiteral("  Escola nova "));
    // Here Return goes to the name field and not to the dialog, and it must save the tab just the
    // same.
    QTest::keyClick(dialog->findChild<TextField *>(QStringLiteral("tab-name"))->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(m_repository->callsTo(QStringLiteral("saveTabs")).size(), 1);
    const MailCategory added = lastSaved().last();
    // A tab that has not been saved yet is sent last in the list under a placeholder id. The
    // blanks around the typed name are gone by then.
    QCOMPARE(added.id, QStringLiteral("new:0"));
    QCOMPARE(added.name, QStringLiteral("Escola nova"));
    QCOMPARE(added.icon, QStringLiteral("school"));
    QCOMPARE(added.color, std::nullopt);
    QCOMPARE(lastSaved().size(), 7);
}

void TestTabsSettingsPage::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    // The rows are named after the two buttons of the dialog, and the value says which of them is
    // pressed.
    QTest::newRow("Cancelar") << false;
    QTest::newRow("Apagar") << true;
}

void TestTabsSettingsPage::deleteAsksFirst()
{
    QFETCH(bool, confirm);
    open();
    QTRY_VERIFY(find<IconButton>(QStringLiteral("delete-tab1")));
    QTest::mouseClick(find<IconButton>(QStringLiteral("delete-tab1")), Qt::LeftButton);
    ConfirmDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<ConfirmDialog>(QString())) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Apagar a aba Clientes?"));
    QTest::mouseClick(dialog->findChild<Button *>(confirm ? QStringLiteral("confirm-delete-tab") : QStringLiteral("confirm-cancel")),
                      Qt::LeftButton);
    QTRY_VERIFY(!find<ConfirmDialog>(QString()));
    // On "Cancelar" there is no call to wait for, so the event loop gets a moment in which a wrong
    // save would show up.
    QTest::qWait(10);
    QCOMPARE(m_repository->callsTo(QStringLiteral("saveTabs")).size(), confirm ? 1 : 0);
    if (confirm) {
        // Deleting sends the whole list without the tab: six tabs less one.
        QCOMPARE(lastSaved().size(), 5);
        QTRY_VERIFY(!find<TabCard>(QStringLiteral("tab-card-tab1")));
    }
}

void TestTabsSettingsPage::laterFailureGoesToTheSnackBar()
{
    open();
    QTRY_VERIFY(find<SwitchButton>(QStringLiteral("show-social")));
    // Set once the page has loaded, so the failure hits the read that follows the click. Unlike a
    // failed first load, it must leave the list in place and show its text in the snack bar.
    m_repository->onTabs = [](const FakeCall &) -> TabsConfig { throw Failure(QStringLiteral("Aba desconhecida.")); };
    QTest::mouseClick(find<SwitchButton>(QStringLiteral("show-social")), Qt::LeftButton);
    QTRY_COMPARE(m_snackBars->message().value_or(QString()), QStringLiteral("Aba desconhecida."));
    // The list keeps the configuration from before.
    QTRY_VERIFY(find<SwitchButton>(QStringLiteral("show-social"))->isChecked());
}

// QTEST_MAIN supplies the QApplication these widgets need. The moc include below it is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestTabsSettingsPage)
#include "test_tabs_settings_page.moc"
