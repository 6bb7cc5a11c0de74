// The accounts page and the mailbox password dialog over a scripted accounts repository.
#include "app/features/accounts/presentation/settings_fixture.h"
#include "core/views/button.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/notify_summary.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/accounts/presentation/views/space_card.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

// Drives an AccountsPage with mouse and key events and checks both what it shows and what it asks
// of the repository. page() builds a fresh fixture for an account, and find() then looks up
// widgets by object name. A user action is recorded as text in repository.calls.labels, such as
// "deleteSpace|s3"; the test plays the service by answering the open call with a new account or a
// Failure. Calls and redraws may need the event loop, so most waits use the QTRY macros.
class TestAccountsPage : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each data row as well as after each plain test, so no row sees the calls or
    // widgets of the one before. The page goes with the window, which goes with the fixture.
    void cleanup() { m_fixture.reset(); }

    void mailboxCount_data();
    void mailboxCount();
    void deleteEntryOnlyForAnEmptySpaceThatIsNotTheLast_data();
    void deleteEntryOnlyForAnEmptySpaceThatIsNotTheLast();
    void mailboxEntries_data();
    void mailboxEntries();
    void cardsShowSpacesMailboxesAndSummaries();
    void failedAccountShowsOnlyTheText();
    void refusedDeleteShowsTheServiceTextAndKeepsTheCard();
    void moveSendsTheTargetSpace();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void passwordDialogKeepsItselfOpenUntilTheServiceAccepts();
    void passwordDialogWithEmptyFieldSendsNothing();

private:
    // Must run before find() or any use of m_fixture, which is null until then. An empty optional
    // gives a page whose account could not be loaded. The page belongs to the window, so callers
    // may ignore the pointer but must not delete it.
    AccountsPage *page(std::optional<OstrelAccount> account)
    {
        m_fixture = std::make_unique<AccountsFixture>(std::move(account));
        auto *result = new AccountsPage(m_fixture->cubit, AppScope{}, m_fixture->window.get());
        result->resize(m_fixture->window->size());
        m_fixture->show();
        return result;
    }
    // Searches the whole tree below the window, so dialogs parented there are found too. Returns
    // null when nothing matches; a null name matches any T, which is how tests ask whether a
    // dialog or card exists at all.
    template<typename T>
    T *find(const QString &name)
    {
        return m_fixture->window->findChild<T *>(name);
    }

    std::unique_ptr<AccountsFixture> m_fixture;
};

void TestAccountsPage::mailboxCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "Nenhuma caixa";
    QTest::newRow("one") << 1 << "1 caixa";
    QTest::newRow("three") << 3 << "3 caixas";
}

void TestAccountsPage::mailboxCount()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QList<LinkedMailbox> boxes;
    for (int i = 0; i < count; ++i)
        boxes << mailboxOf(QStringLiteral("c%1@acme.com").arg(i));
    page(OstrelAccount{QStringLiteral("ana@ostrel.com"), {spaceOf(QStringLiteral("s1"), QStringLiteral("Um"), boxes)}});
    auto *card = find<SpaceCard>(QStringLiteral("space-card-s1"));
    QVERIFY(card);
    QCOMPARE(card->findChild<Label *>(QStringLiteral("space-count"))->text(), text);
}

// Both conditions have to hold, so the rows break them one at a time: the first space is empty but
// alone, the last has company but holds a mailbox.
void TestAccountsPage::deleteEntryOnlyForAnEmptySpaceThatIsNotTheLast_data()
{
    QTest::addColumn<OstrelAccount>("account");
    QTest::addColumn<QString>("spaceId");
    QTest::addColumn<bool>("enabled");
    const Space empty = spaceOf(QStringLiteral("e"), QStringLiteral("Vazio"), {});
    const Space full = spaceOf(QStringLiteral("f"), QStringLiteral("Cheio"), {mailboxOf(QStringLiteral("a@b.com"), true)});
    QTest::newRow("the only space, empty") << OstrelAccount{QString(), {empty}} << "e" << false;
    QTest::newRow("two spaces, this one empty") << OstrelAccount{QString(), {full, empty}} << "e" << true;
    QTest::newRow("two spaces, this one holds a mailbox") << OstrelAccount{QString(), {full, empty}} << "f" << false;
}

// Checks the rule twice: in how the menu lists the entry and in what choosing it does. valuesOf()
// marks a disabled entry, so space "f" must give "edit" and "delete (off)".
void TestAccountsPage::deleteEntryOnlyForAnEmptySpaceThatIsNotTheLast()
{
    QFETCH(OstrelAccount, account);
    QFETCH(QString, spaceId);
    QFETCH(bool, enabled);
    page(account);
    PopupMenu *menu = openMenu(find<IconButton>(QStringLiteral("space-options-") + spaceId));
    QVERIFY(menu);
    QCOMPARE(valuesOf(menu->entries()),
             (QStringList{QStringLiteral("edit"), enabled ? QStringLiteral("delete") : QStringLiteral("delete (off)")}));
    // A disabled entry cannot be chosen.
    chooseEntry(menu, QStringLiteral("delete"));
    // A call that must not happen cannot be waited for, so the loop runs for a moment to let a
    // wrongly sent one reach the repository.
    QTest::qWait(10);
    QCOMPARE(m_fixture->repository.calls.labels.contains(QStringLiteral("deleteSpace|") + spaceId), enabled);
}

// The lists fix the order too: moves first, leaving out the mailbox's own space, then password and
// remove. The primary mailbox gets neither of those two, so in a single space nothing is left for
// it.
void TestAccountsPage::mailboxEntries_data()
{
    QTest::addColumn<OstrelAccount>("account");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("primary: moves only") << threeSpaces() << "ana@ostrel.com"
                                         << QStringList{"move:s2", "move:s3"};
    QTest::newRow("linked: moves, password, remove")
        << threeSpaces() << "ana@acme.com.br" << QStringList{"move:s1", "move:s3", "password", "remove"};
    QTest::newRow("primary in the only space: nothing")
        << OstrelAccount{QString(), {spaceOf("s1", "Pessoal", {mailboxOf("ana@ostrel.com", true)})}}
        << "ana@ostrel.com" << QStringList{};
}

void TestAccountsPage::mailboxEntries()
{
    QFETCH(OstrelAccount, account);
    QFETCH(QString, email);
    QFETCH(QStringList, values);
    page(account);
    auto *options = find<IconButton>(QStringLiteral("mailbox-options-") + email);
    QVERIFY(options);
    QCOMPARE(options->isEnabled(), !values.isEmpty());
    // Both lookups are dereferenced unchecked, so the email of a row has to belong to a mailbox in
    // that row's account.
    const Space space = *account.spaceOf(email);
    const LinkedMailbox box = *std::find_if(space.mailboxes.begin(), space.mailboxes.end(),
                                            [&](const LinkedMailbox &m) { return m.email == email; });
    const std::vector<PopupMenu::Entry> entries = SpaceCard::mailboxEntries(account, space, box);
    QCOMPARE(valuesOf(entries), values);
    // The first entry, if there is one, is a move. mid(5) cuts off "move:", so "move:s2" gives
    // "s2", whose name must end the label.
    if (!entries.empty())
        QCOMPARE(entries.front().label, QStringLiteral("Mover para ") + account.space(values.first().mid(5))->name);
}

// The expected summary comes from notifySummary() itself, so this checks that a card shows the
// settings of its own space, not how they are worded.
void TestAccountsPage::cardsShowSpacesMailboxesAndSummaries()
{
    OstrelAccount account = threeSpaces();
    account.spaces[2].notify.mode = NotifyMode::off;
    page(account);
    QCOMPARE(find<Label>(QStringLiteral("account-title"))->text(), QStringLiteral("Conta Ostrel: ana@ostrel.com"));
    QVERIFY(find<Button>(QStringLiteral("add-mailbox")));
    QVERIFY(find<Button>(QStringLiteral("add-space")));
    for (const Space &space : account.spaces) {
        auto *card = find<SpaceCard>(QStringLiteral("space-card-") + space.id);
        QVERIFY(card);
        auto *notify = card->findChild<QAbstractButton *>(QStringLiteral("notify-") + space.id);
        QVERIFY(notify);
        QCOMPARE(notify->findChild<Label *>(QStringLiteral("notify-summary"))->text(), notifySummary(space.notify));
    }
    auto *primaryRow = find<QWidget>(QStringLiteral("mailbox-ana@ostrel.com"));
    QCOMPARE(primaryRow->findChild<Label *>(QStringLiteral("mailbox-kind"))->text(),
             QStringLiteral("Caixa da sua conta Ostrel"));
    auto *gmailRow = find<QWidget>(QStringLiteral("mailbox-ana.lima@gmail.com"));
    QCOMPARE(gmailRow->findChild<Label *>(QStringLiteral("mailbox-kind"))->text(), QStringLiteral("Gmail"));
    QVERIFY(!find<QWidget>(QStringLiteral("mailbox-ana@acme.com.br"))->findChild<Label *>(QStringLiteral("mailbox-kind")));
    QCOMPARE(find<Label>(QStringLiteral("accounts-failed")), nullptr);
}

void TestAccountsPage::failedAccountShowsOnlyTheText()
{
    page(std::nullopt);
    // The load may finish after page() returns, so the text is waited for first. Without that, the
    // checks for missing widgets below could pass on a page that is still loading.
    QTRY_VERIFY(find<Label>(QStringLiteral("accounts-failed")));
    QCOMPARE(find<Label>(QStringLiteral("accounts-failed"))->text(),
             QStringLiteral("Não foi possível carregar sua conta Ostrel."));
    QVERIFY(!find<Button>(QStringLiteral("add-mailbox")));
    QVERIFY(!find<Button>(QStringLiteral("add-space")));
    QVERIFY(!find<SpaceCard>(QString()));
}

// Space s3 is empty and not the last, so the menu allows the delete and the refusal has to come
// from the service.
void TestAccountsPage::refusedDeleteShowsTheServiceTextAndKeepsTheCard()
{
    page(threeSpaces());
    PopupMenu *menu = openMenu(find<IconButton>(QStringLiteral("space-options-s3")));
    QVERIFY(chooseEntry(menu, QStringLiteral("delete")));
    // open() counts the calls still without an answer; waiting for 1 makes sure there is one for
    // answer() to complete.
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    QCOMPARE(m_fixture->repository.calls.labels.last(), QStringLiteral("deleteSpace|s3"));
    m_fixture->repository.calls.answer(Failure(QStringLiteral("Este espaço ainda tem caixas.")));
    QTRY_COMPARE(m_fixture->snackBars->message().value_or(QString()), QStringLiteral("Este espaço ainda tem caixas."));
    QVERIFY(find<SpaceCard>(QStringLiteral("space-card-s3")));
}

void TestAccountsPage::moveSendsTheTargetSpace()
{
    page(threeSpaces());
    PopupMenu *menu = openMenu(find<IconButton>(QStringLiteral("mailbox-options-ana@acme.com.br")));
    QVERIFY(chooseEntry(menu, QStringLiteral("move:s3")));
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    QCOMPARE(m_fixture->repository.calls.labels.last(), QStringLiteral("moveMailbox|ana@acme.com.br|s3"));
    // The reply is the whole account as it stands after the move. The third space started empty,
    // so the "1 caixa" awaited below can only come from this reply.
    OstrelAccount moved = threeSpaces();
    moved.spaces[1].mailboxes.clear();
    moved.spaces[2].mailboxes << mailboxOf(QStringLiteral("ana@acme.com.br"));
    m_fixture->repository.calls.answer(moved);
    // Redrawn from the new account; success shows nothing.
    QTRY_COMPARE(find<SpaceCard>(QStringLiteral("space-card-s3"))->findChild<Label *>(QStringLiteral("space-count"))->text(),
                 QStringLiteral("1 caixa"));
    QVERIFY(!m_fixture->snackBars->isShowing());
}

void TestAccountsPage::removeAsksFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("sent");
    QTest::newRow("Cancelar") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Remover") << "confirm" << true;
}

// Choosing the entry may only open the question; the unlinkMailbox call must depend on the confirm
// button, with Escape counting as a refusal.
void TestAccountsPage::removeAsksFirst()
{
    QFETCH(QString, how);
    QFETCH(bool, sent);
    page(threeSpaces());
    PopupMenu *menu = openMenu(find<IconButton>(QStringLiteral("mailbox-options-ana.lima@gmail.com")));
    QVERIFY(chooseEntry(menu, QStringLiteral("remove")));
    ConfirmDialog *dialog = nullptr;
    // The pointer is assigned inside the condition, so each retry looks the dialog up again and
    // the loop ends with it set and visible.
    QTRY_VERIFY((dialog = find<ConfirmDialog>(QString())) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Remover ana.lima@gmail.com?"));
    QCOMPARE(dialog->findChild<Label *>(QStringLiteral("confirm-text"))->text(),
             QStringLiteral("A caixa sai da sua conta Ostrel, mas os e-mails continuam nela. Quem também usa esta "
                            "caixa não é afetado."));
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog->findChild<Button *>(QStringLiteral("confirm-cancel")), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog->findChild<Button *>(QStringLiteral("confirm-remove-mailbox")), Qt::LeftButton);
    // The lookup would still find a hidden dialog, so this waits until it has left the window's
    // tree.
    QTRY_VERIFY(!find<ConfirmDialog>(QString()));
    QTest::qWait(10);
    QCOMPARE(m_fixture->repository.calls.labels.contains(QStringLiteral("unlinkMailbox|ana.lima@gmail.com")), sent);
}

// Makes two attempts in one dialog: a refused password leaves it open with the service's text, an
// accepted one closes it. The first is sent with Return and the second with the button.
void TestAccountsPage::passwordDialogKeepsItselfOpenUntilTheServiceAccepts()
{
    page(threeSpaces());
    PopupMenu *menu = openMenu(find<IconButton>(QStringLiteral("mailbox-options-ana@acme.com.br")));
    QVERIFY(chooseEntry(menu, QStringLiteral("password")));
    MailboxPasswordDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<MailboxPasswordDialog>(QString())) && dialog->isVisible());
    auto *field = dialog->findChild<TextField *>(QStringLiteral("mailbox-password"));
    auto *save = dialog->findChild<Button *>(QStringLiteral("mailbox-password-save"));
    auto *cancel = dialog->findChild<Button *>(QStringLiteral("mailbox-password-cancel"));
    auto *error = dialog->findChild<Label *>(QStringLiteral("mailbox-password-error"));
    QTRY_VERIFY(field->lineEdit()->hasFocus());
    QVERIFY(field->isObscured());
    auto *eye = dialog->findChild<IconButton *>(QStringLiteral("mailbox-password-visibility"));
    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(!field->isObscured());
    QCOMPARE(eye->toolTip(), QStringLiteral("Ocultar senha"));

    // The spaces at both ends would expose any trimming: they must still be there in the recorded
    // call and in the field after the refusal.
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" errada "));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    // Sent exactly as typed; while it runs it cannot be sent again, but the user may leave.
    QCOMPARE(m_fixture->repository.calls.labels.last(), QStringLiteral("updateMailboxPassword|ana@acme.com.br| errada "));
    QVERIFY(!save->isEnabled());
    QVERIFY(cancel->isEnabled());

    m_fixture->repository.calls.answer(Failure(QStringLiteral("Senha incorreta para esta caixa.")));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Senha incorreta para esta caixa."));
    QVERIFY(save->isEnabled());
    QVERIFY(cancel->isEnabled());
    QCOMPARE(field->text(), QStringLiteral(" errada "));

    field->setText(QStringLiteral("certa-123"));
    QTest::mouseClick(save, Qt::LeftButton);
    // The count is 1 again, not 2, because the answer closed the first call; the one open now is
    // the second attempt.
    QTRY_COMPARE(m_fixture->repository.calls.open(), 1);
    m_fixture->repository.calls.answer(threeSpaces());
    QTRY_VERIFY(!find<MailboxPasswordDialog>(QString()));
}

// Starts the dialog through showMailboxPasswordDialog() instead of the menu, so that the test can
// see when the awaited call ends. Saving an empty field must send nothing, show no error and leave
// the dialog open.
void TestAccountsPage::passwordDialogWithEmptyFieldSendsNothing()
{
    page(threeSpaces());
    // The flag outlives this function: a failed check must not leave the waiting call
    // writing to a gone stack frame.
    auto closed = std::make_shared<bool>(false);
    // What the coroutine needs comes in as parameters, which live in its own frame; captures would
    // live in the lambda object and be lost with it. The cubit is only a reference, so it relies
    // on the fixture, which lasts until cleanup().
    auto run = [](QPointer<QWidget> parent, AccountsCubit &cubit, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await showMailboxPasswordDialog(parent, cubit, QStringLiteral("ana@acme.com.br"));
        *done = true;
    };
    QCoro::Task<void> running = run(m_fixture->window.get(), m_fixture->cubit, closed);
    MailboxPasswordDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = find<MailboxPasswordDialog>(QString())) && dialog->isVisible());
    QTest::mouseClick(dialog->findChild<Button *>(QStringLiteral("mailbox-password-save")), Qt::LeftButton);
    QTest::keyClick(dialog->findChild<TextField *>(QStringLiteral("mailbox-password"))->lineEdit(), Qt::Key_Enter);
    QTest::qWait(10);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->findChild<Label *>(QStringLiteral("mailbox-password-error"))->isVisible());
    // "me" is the call already recorded for loading the account. Comparing the full list, not just
    // looking for one label, rules out a further call of any kind.
    QCOMPARE(m_fixture->repository.calls.labels, QStringList{QStringLiteral("me")});
    QVERIFY(!*closed);
    // Leaving the dialog must also let the awaiting coroutine go on, which is what sets the flag.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(*closed);
}

// The class is declared in a .cpp, so the code that moc generates for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TestAccountsPage)
#include "test_accounts_page.moc"
