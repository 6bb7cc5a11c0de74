// ostrel-test: engine
// The tab settings page against the reference engine's demo mailbox: an own tab with a sender's
// address and a whole domain, the counts the inbox then reports, hiding "Promoções", and deleting
// the own tab (its mail returns to "Principal").
#include "app/features/auth/memory_vault.h"
#include "core/network/engine_http.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/chip.h"
#include "core/views/icon_button.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "core/views/switch_button.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"
#include "features/mail/presentation/pages/tabs_settings_page.h"
#include "features/mail/presentation/views/tab_card.h"
#include "features/mail/presentation/views/tab_dialog.h"
#include "support/await_task.h"
#include "support/engine_process.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Drives the tab settings page in a real window against a running engine process and checks what
// it does by asking the engine again through the mail repository. One long scenario picks a sender
// and a domain from the seeded inbox, counts beforehand what a new tab should receive, then
// creates, fills, hides and deletes through simulated clicks and keys. Each stage leaves its state
// in the engine for the next, so the steps can't be reordered. Changes made in the page arrive
// asynchronously, which is why the checks poll the page before the counts are read.
const QString kDemo = QStringLiteral("demo@ostrel.test");
const QString kPassword = QStringLiteral("demo-senha-de-teste");
const QString kInbox = QStringLiteral("INBOX");

QString domainOf(const QString &address)
{
    return address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
}

} // namespace

class TestTabsSettingsEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void ownTabRulesHideAndDelete();

private:
    TabsSettingsPage *openPage()
    {
        auto *page = new TabsSettingsPage(m_scope, kDemo);
        m_navigator->push(page);
        return page;
    }
    // Returns the first descendant of the window with that type and object name, or null. A null
    // name, as in find<TabDialog>(QString()), matches on the type alone.
    template<typename T>
    T *find(const QString &name)
    {
        return m_window->findChild<T *>(name);
    }
    // Every inbox message (all pages), for counting by sender.
    QList<MessageSummary> wholeInbox(std::optional<MailCategory> category = std::nullopt)
    {
        // Pages of 200 are added up until the answer's total is reached: 450 messages take three
        // requests. The empty-page check ends the loop even if the total is larger than what the
        // pages deliver.
        QList<MessageSummary> rows;
        for (qint64 page = 1;; ++page) {
            const PagedMessages answer = awaitTask(m_repository->messages(kInbox, category, page, 200));
            rows += answer.messages;
            if (answer.messages.isEmpty() || rows.size() >= answer.total)
                break;
        }
        return rows;
    }
    qint64 countOf(const QString &tab)
    {
        // The counts per tab come with any page of the inbox, so a page of one message is enough
        // to read them.
        return awaitTask(m_repository->messages(kInbox, std::nullopt, 1, 1)).categories.value(tab).total;
    }

    // Members are destroyed in reverse order, so the engine goes last. The repository works
    // through a raw pointer to m_http and the auth repository through a reference, so m_http has
    // to stay declared before both.
    EngineProcess m_engine;
    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<AuthRepositoryImpl> m_auth;
    std::unique_ptr<MailRepositoryImpl> m_repository;
    std::unique_ptr<QWidget> m_window;
    // The navigator and the scope's snack bar host are children of m_window and die with it, so
    // neither pointer may be used after cleanupTestCase().
    Navigator *m_navigator = nullptr;
    MailboxScope m_scope;
};

void TestTabsSettingsEndToEnd::initTestCase()
{
    // A skip in initTestCase() skips the whole test class, so a machine without an engine reports
    // no failure.
    if (EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    // The demo mailbox is seeded before the engine starts, with the same password that the login
    // below uses.
    QVERIFY(m_engine.command({"seed-demo", "--password", kPassword}));
    QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));
    m_http = std::make_unique<EngineHttp>(m_engine.baseUrl());
    m_auth = std::make_unique<AuthRepositoryImpl>(*m_http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()));
    QCOMPARE(awaitTask(m_auth->login(kDemo, kPassword)), kDemo);
    m_repository = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(m_http.get(), kDemo));

    m_window = std::make_unique<QWidget>();
    new ThemeHost(m_window.get(), ostrelTheme(Appearance::light));
    m_window->resize(1000, 860);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The empty widget is the navigator's bottom page. The settings page is pushed above it, so
    // pop() has something to go back to.
    m_navigator = new Navigator(new QWidget, m_window.get());
    layout->addWidget(m_navigator);
    m_scope.repository = m_repository.get();
    m_scope.snackBars = new SnackBarHost(m_window.get());
    m_scope.navigator = m_navigator;
    // isVisible() is true for a child only while its window is shown, so the checks in the
    // scenario depend on this.
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestTabsSettingsEndToEnd::cleanupTestCase()
{
    // The page works on the repository through m_scope, so the window goes first. If
    // initTestCase() stopped early, the pointer is empty and reset() does nothing.
    m_window.reset();
}

void TestTabsSettingsEndToEnd::ownTabRulesHideAndDelete()
{
    // A sender of "Principal" and a whole domain of "Promoções", neither under a rule yet.
    const TabsConfig before = awaitTask(m_repository->tabs());
    auto ruled = [&](const QString &address) {
        return std::any_of(before.rules.begin(), before.rules.end(), [&](const SenderRule &rule) {
            return rule.sender == address || rule.sender == QLatin1Char('@') + domainOf(address);
        });
    };
    const MailCategory primaryTab = MailCategory::builtins()[0];
    const MailCategory promotionsTab = MailCategory::builtins()[1];
    // Mail that goes back to "Principal" once its tab is gone and "Promoções" is hidden.
    QSet<qint64> primaryOrPromotions;
    QString sender;
    // The loop goes on after a sender is found, because the set needs the uid of each row in the
    // tab.
    for (const MessageSummary &row : wholeInbox(primaryTab)) {
        primaryOrPromotions.insert(row.uid);
        if (sender.isEmpty() && !row.from.isEmpty() && !ruled(row.from.first().email)) {
            sender = row.from.first().email.toLower();
        }
    }
    QString domain;
    for (const MessageSummary &row : wholeInbox(promotionsTab)) {
        primaryOrPromotions.insert(row.uid);
        const QString address = row.from.value(0).email.toLower();
        // The domain must differ from the sender's. Otherwise the domain rule alone would bring
        // the sender's mail into the tab and the address rule would go untested.
        if (domain.isEmpty() && !address.isEmpty() && !ruled(address) && domainOf(address) != domainOf(sender))
            domain = QLatin1Char('@') + domainOf(address);
    }
    QVERIFY2(!sender.isEmpty() && !domain.isEmpty(), "the demo inbox has no unruled senders");
    qint64 expected = 0;
    for (const MessageSummary &row : wholeInbox()) {
        const QString address = row.from.value(0).email.toLower();
        if (address == sender || (address.endsWith(domain) && !ruled(address)))
            ++expected;
    }

    // An own tab "Clientes" with the sender and the domain.
    openPage();
    QTRY_VERIFY_WITH_TIMEOUT(find<Button>(QStringLiteral("new-tab")) && find<Button>(QStringLiteral("new-tab"))->isVisible(), 10000);
    QTest::mouseClick(find<Button>(QStringLiteral("new-tab")), Qt::LeftButton);
    TabDialog *dialog = nullptr;
    // The assignment inside the macro is repeated on each poll, so the pointer is set once the
    // dialog exists.
    QTRY_VERIFY((dialog = find<TabDialog>(QString())) && dialog->isVisible());
    QTest::keyClicks(dialog->findChild<TextField *>(QStringLiteral("tab-name"))->lineEdit(), QStringLiteral("Clientes"));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("tab-icon-work")), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Return);
    auto *page = qobject_cast<TabsSettingsPage *>(m_navigator->top());
    QVERIFY(page);
    auto ownTab = [&]() -> std::optional<MailCategory> {
        if (!page->cubit().state().config)
            return std::nullopt;
        for (const MailCategory &tab : page->cubit().state().config->tabs) {
            if (tab.name == QLatin1String("Clientes"))
                return tab;
        }
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ownTab().has_value(), 10000);
    const MailCategory tab = *ownTab();
    // The tab is found by name because its id isn't known yet. The id must no longer be the
    // placeholder of an unsaved tab, since the object names below are built from it.
    QVERIFY(!tab.id.startsWith(MailCategory::newIdPrefix));
    QTRY_VERIFY(find<TabCard>(QStringLiteral("tab-card-") + tab.id));
    QTest::mouseClick(find<IconButton>(QStringLiteral("expand-") + tab.id), Qt::LeftButton);
    auto *field = find<TextField>(QStringLiteral("add-sender-") + tab.id);
    // Typed in capitals with a trailing blank, while the chip awaited below carries the trimmed,
    // lower-case address.
    QTest::keyClicks(field->lineEdit(), sender.toUpper() + QStringLiteral(" "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(find<Chip>(QStringLiteral("rule-") + sender), 10000);
    QTest::keyClicks(field->lineEdit(), domain);
    // The second rule goes in through the button instead of Return, so both ways of adding are
    // exercised. The field pointer is reused, which relies on the card keeping its field while it
    // is redrawn.
    QTest::mouseClick(find<IconButton>(QStringLiteral("add-sender-ok-") + tab.id), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(find<Chip>(QStringLiteral("rule-") + domain), 10000);
    QVERIFY(!m_scope.snackBars->isShowing());

    // Closed: the inbox lists the tab with the engine's count, and the sender's mail is in it.
    QVERIFY(m_navigator->pop());
    const PagedMessages inbox = awaitTask(m_repository->messages(kInbox));
    QVERIFY(std::any_of(inbox.tabs.begin(), inbox.tabs.end(), [&](const MailCategory &t) { return t.id == tab.id; }));
    QCOMPARE(inbox.categories.value(tab.id).total, expected);
    const QList<MessageSummary> inTab = wholeInbox(tab);
    QCOMPARE(qint64(inTab.size()), expected);
    QVERIFY(std::any_of(inTab.begin(), inTab.end(),
                        [&](const MessageSummary &row) { return row.from.value(0).email.toLower() == sender; }));
    qint64 returning = 0;
    for (const MessageSummary &row : inTab) {
        const QString address = row.from.value(0).email.toLower();
        QVERIFY2(address == sender || address.endsWith(domain), qPrintable(address));
        // Mail the domain rule took from other tabs, such as social ones, isn't counted, because
        // it goes back to its own tab and not to "Principal".
        returning += primaryOrPromotions.contains(row.uid) ? 1 : 0;
    }

    // Hide "Promoções": its mail goes to "Principal".
    const qint64 primaryBefore = countOf(QStringLiteral("primary"));
    const qint64 promotionsBefore = countOf(QStringLiteral("promotions"));
    // With an empty tab, the sum checked after hiding would hold even if no mail moved.
    QVERIFY(promotionsBefore > 0);
    page = openPage();
    // The page's own switch, once its configuration is in (the closed page may not be gone yet).
    auto promotionsSwitch = [&] { return page->findChild<SwitchButton *>(QStringLiteral("show-promotions")); };
    QTRY_VERIFY_WITH_TIMEOUT(page->cubit().state().config && promotionsSwitch(), 10000);
    QTest::mouseClick(promotionsSwitch(), Qt::LeftButton);
    auto promotionsHidden = [&] {
        const std::optional<TabsConfig> &config = page->cubit().state().config;
        return config && std::any_of(config->tabs.begin(), config->tabs.end(), [](const MailCategory &t) {
                   return t.id == QLatin1String("promotions") && t.hidden;
               });
    };
    QTRY_VERIFY_WITH_TIMEOUT(promotionsHidden(), 10000);
    QTRY_COMPARE(promotionsSwitch()->toolTip(), QStringLiteral("Mostrar aba"));
    QCOMPARE(countOf(QStringLiteral("primary")), primaryBefore + promotionsBefore);

    // Delete the own tab: its mail returns to "Principal" (promotions being hidden).
    QTest::mouseClick(page->findChild<IconButton *>(QStringLiteral("delete-") + tab.id), Qt::LeftButton);
    ConfirmDialog *confirm = nullptr;
    QTRY_VERIFY((confirm = find<ConfirmDialog>(QString())) && confirm->isVisible());
    QTest::mouseClick(confirm->findChild<Button *>(QStringLiteral("confirm-delete-tab")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->findChild<TabCard *>(QStringLiteral("tab-card-") + tab.id), 10000);
    QVERIFY(!m_scope.snackBars->isShowing());
    QVERIFY(m_navigator->pop());
    const PagedMessages after = awaitTask(m_repository->messages(kInbox));
    QVERIFY(std::none_of(after.tabs.begin(), after.tabs.end(), [&](const MailCategory &t) { return t.id == tab.id; }));
    // With 40 in primary, 10 in promotions and 5 returning, the expected total is 55.
    QCOMPARE(after.categories.value(QStringLiteral("primary")).total, primaryBefore + promotionsBefore + returning);
}

// The class with Q_OBJECT lives in this .cpp, so the moc output is included below and its name
// must follow the file's name.
QTEST_MAIN(TestTabsSettingsEndToEnd)
#include "test_tabs_settings_end_to_end.moc"
