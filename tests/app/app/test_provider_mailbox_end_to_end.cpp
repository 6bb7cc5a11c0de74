// ostrel-test: engine keyring mail-servers screenshots no-asan
// A Gmail mailbox through the whole window: a private Dovecot laid out like Gmail with Postfix in
// front of it, the reference engine linking it, and the client doing what a user does. The link
// dialog with the app password (a wrong one first), the inbox, mail delivered while the list is
// open, reading, starring, moving, trashing and deleting forever seen on the server, and a reply
// delivered to its recipient and kept in Sent.
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/segmented_button.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"
#include "features/mail/presentation/views/message_tile_delegate.h"
#include "servers/mail_servers.h"
#include "support/engine_api.h"
#include "support/engine_process.h"
#include "support/screenshot.h"
#include "support/signed_in_window.h"
#include "support/widget_driver.h"

#include <QJsonArray>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

using namespace ostrel;
using MailServers = ostrel::engine::test::MailServers;

namespace {

const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");
const std::string kGmail = "maria.silva@gmail.com";
// Sixteen letters with no spaces, as the mail server is told it. The link dialog is given the same
// letters in four groups with spaces between, so the link test covers the spaced spelling against
// this plain one.
const std::string kAppPassword = "abcdefghijklmnop";
const std::string kFriend = "bia.souza@gmail.com";

// Bridges the two string types: the mail server helpers take std::string, the window and the
// engine take QString. The bytes are read as UTF-8.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

// One mailbox is carried through all the slots, which Qt Test runs in declaration order, so each
// test starts from what the one before left on the server. The inbox begins with 4 messages, grows
// to 5 with the live delivery, drops to 4 after the move and to 3 after the trashing. Adding,
// removing or reordering a slot shifts these counts and the checks built on them. Most steps are
// checked twice: in the client's model or cubit, then by asking the mail server itself.
class TestProviderMailboxEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void linksTheGmailMailboxWithItsAppPassword();
    void showsMailDeliveredWhileTheListIsOpen();
    void readsStarsAndMovesOnTheServer();
    void trashesAndDeletesForeverOnTheServer();
    void repliesThroughTheProvider();

private:
    // Needs m_client, which initTestCase creates. The accessors below it pass a missing page, view
    // or list on as null, so rowOf and subjects can be polled while the screen is still being
    // built.
    [[nodiscard]] MailboxPage *page() const { return m_client->page(); }
    [[nodiscard]] MailboxView *view() const { return page() ? page()->view() : nullptr; }
    [[nodiscard]] MessageList *list() const { return view() ? view()->messageList() : nullptr; }
    [[nodiscard]] MessageListModel *model() const { return list() ? list()->model() : nullptr; }
    [[nodiscard]] int rowOf(const QString &subject) const;
    [[nodiscard]] QStringList subjects() const;
    // Whether the server comes to agree within `timeoutMs` (it is asked a few times a second).
    static bool serverShows(const std::function<bool()> &check, int timeoutMs = 20000);
    // Both helpers check with QVERIFY, which on failure returns from the helper alone: the failure
    // is recorded, but the calling test goes on to its next line.
    void clickRow(int index, MessageTileDelegate::Control control);
    void openFolder(const QString &name);

    std::unique_ptr<MailServers> m_servers;
    test::EngineProcess m_engine;
    std::unique_ptr<test::SignedInWindow> m_client;
    // Points at the window inside m_client and does not own it, so it dangles once m_client is
    // reset.
    QMainWindow *m_window = nullptr;
};

// Builds the setup from the back to the front: mail servers with their messages, then the engine
// told where they are, then a window signed in to the engine's own account. Each stage needs
// addresses or accounts from the one before.
void TestProviderMailboxEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    if (test::EngineProcess::executable().isEmpty())
        QSKIP("OSTREL_ENGINE is not set");
    m_servers = std::make_unique<MailServers>(true);
    if (!m_servers->startSmtp())
        QSKIP("a private Postfix needs root");
    m_servers->addUser(kGmail, kAppPassword);
    m_servers->addUser(kFriend, "senha-da-bia");
    m_servers->createFolder(kGmail, "Projetos");
    // The counter gives the three messages distinct ids: antiga1, antiga2 and antiga3 at
    // example.com.
    int n = 0;
    for (const char *subject : {"Boleto de dezembro", "Fotos da viagem", "Ata da reunião"})
        m_servers->deliver(kGmail, MailServers::message("loja@example.com", kGmail, subject, "Segue.",
                                                        "antiga" + std::to_string(++n) + "@example.com"));
    // Delivered last, so it heads the newest-first inbox, and from the friend, so a reply goes to
    // an account on the same server. Its message id is looked for again in the reply's headers.
    m_servers->deliver(kGmail, MailServers::message(kFriend, kGmail, "Convite", "Vamos almoçar na sexta?", "convite@gmail.com"));

    QVERIFY(m_engine.command({QStringLiteral("add-account"), QStringLiteral("--email"), kAna, QStringLiteral("--password"), kAnaPassword}));
    // The option's value has the form gmail=IMAP address,SMTP address, which points the provider
    // named gmail at the private servers. The CA file passed beside it belongs to those same
    // servers.
    const QString gmail = QStringLiteral("gmail=") + q(m_servers->imapsUrl()) + u',' + q(m_servers->smtpsUrl());
    QVERIFY2(m_engine.start(20000, {QStringLiteral("--provider"), gmail, QStringLiteral("--ca-file"), q(m_servers->caFile())}),
             qPrintable(m_engine.log()));
    test::EngineApi api(m_engine.baseUrl());
    QVERIFY(api.login(kAna, kAnaPassword));
    // Gives the engine's own account a message before the client signs in and waits for that
    // mailbox.
    QVERIFY(api.sendMail(kAna, QStringLiteral("Lembrete"), QStringLiteral("Ligar o Gmail.")));
    m_client = std::make_unique<test::SignedInWindow>(m_engine.baseUrl(), nullptr, nullptr, QSize(1300, 860));
    m_window = &m_client->window();
    QVERIFY(m_client->signIn(kAna, kAnaPassword));
    QVERIFY(m_client->waitForMailbox(kAna));
}

void TestProviderMailboxEndToEnd::cleanupTestCase()
{
    // Taken down in the reverse of the setup order: the client before the engine it talks to, the
    // engine before the mail servers it is linked to. Resetting an empty pointer does nothing, so
    // a setup that stopped early is fine here.
    m_client.reset();
    m_engine.stop();
    m_servers.reset();
}

// Finds the first row whose subject matches exactly, or -1 when there is none or no model yet.
// Rows shift as mail comes and goes ("Convite" goes from row 0 to row 1 once the new statement
// arrives), so callers look the row up again before each use.
int TestProviderMailboxEndToEnd::rowOf(const QString &subject) const
{
    for (int i = 0; model() && i < model()->rowCount(); ++i) {
        if (model()->index(i, 0).data(MessageListModel::SubjectRole).toString() == subject)
            return i;
    }
    return -1;
}

QStringList TestProviderMailboxEndToEnd::subjects() const
{
    QStringList all;
    for (int i = 0; model() && i < model()->rowCount(); ++i)
        all << model()->index(i, 0).data(MessageListModel::SubjectRole).toString();
    return all;
}

// Asks before looking at the clock, so the check runs at least once and a server that already
// agrees costs no wait. The 250 ms pauses are qWait, which keeps the event loop running so the
// client can finish its own work meanwhile. The limit is tested between checks, so a slow check
// can run past it.
bool TestProviderMailboxEndToEnd::serverShows(const std::function<bool()> &check, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!check()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(250);
    }
    return true;
}

void TestProviderMailboxEndToEnd::clickRow(int index, MessageTileDelegate::Control control)
{
    QVERIFY(index >= 0);
    // The rectangle is in the viewport's coordinates, which is why the click is sent to the
    // viewport and not to the list. An empty one means the control is not on show in that row, and
    // its centre would be a meaningless place to click.
    const QRect rect = list()->controlRect(index, control);
    QVERIFY2(!rect.isEmpty(), "the row does not show that control");
    QTest::mouseClick(list()->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestProviderMailboxEndToEnd::openFolder(const QString &name)
{
    // Menu entries are found by object name, made of "folder-" and the server's folder name, for
    // example "folder-[Gmail]/Trash".
    auto *folder = view()->sideMenu()->findChild<QWidget *>(QStringLiteral("folder-") + name);
    QVERIFY2(folder, qPrintable(name));
    QTest::mouseClick(folder, Qt::LeftButton);
    // Waits for the new folder to be current and also loaded. Stopping at the name alone could let
    // the next step look for rows while the list is still being filled.
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().current && page()->cubit().state().current->name == name
                                 && !page()->cubit().state().loading,
                             10000);
}

void TestProviderMailboxEndToEnd::linksTheGmailMailboxWithItsAppPassword()
{
    AccountsPage *accountsPage = m_client->openAccountsPage();
    QVERIFY(accountsPage);
    QTest::mouseClick(accountsPage->findChild<Button *>(QStringLiteral("add-mailbox")), Qt::LeftButton);
    auto *link = test::waitForShown<LinkMailboxDialog>(m_window);
    QVERIFY(link);
    auto *provider = link->findChild<SegmentedButton *>(QStringLiteral("link-provider"));
    // Segments count from 0, so this is the second one. The check after it makes sure that
    // position is still Gmail, should the order of providers change.
    QTest::mouseClick(provider, Qt::LeftButton, {}, provider->segmentRect(1).center());
    QCOMPARE(provider->selected(), QStringLiteral("gmail"));
    test::retype(link, QStringLiteral("link-email"), q(kGmail));

    // A wrong app password: the provider's refusal, in the dialog, which stays.
    test::retype(link, QStringLiteral("link-password"), QStringLiteral("zzzz zzzz zzzz zzzz"));
    auto *submit = link->findChild<Button *>(QStringLiteral("link-submit"));
    QTest::mouseClick(submit, Qt::LeftButton);
    QPointer<Label> error = link->findChild<Label *>(QStringLiteral("link-error"));
    // An enabled button shows that the failed attempt is over. The same button is clicked again
    // below for the second try.
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible() && submit->isEnabled(), 20000);
    QVERIFY(!error->text().isEmpty());
    QVERIFY(link->isVisible());
    QVERIFY(!test::saveScreenshot(link, QStringLiteral("provider-link-wrong-app-password")).isEmpty());

    // The app password as Google shows it, in groups of four.
    test::retype(link, QStringLiteral("link-password"), QStringLiteral("abcd efgh ijkl mnop"));
    QTest::mouseClick(submit, Qt::LeftButton);
    // Waits for the dialog to be gone from the window's children, not just hidden. Its error label
    // goes with it, so the label is held in a QPointer and tested before its text is used in the
    // failure message.
    QTRY_VERIFY2_WITH_TIMEOUT(!m_window->findChild<LinkMailboxDialog *>(), qPrintable(error ? error->text() : QString()), 20000);
    AccountsCubit &accounts = m_client->shell()->accountsCubit();
    QTRY_COMPARE_WITH_TIMEOUT(accounts.state().mailbox.value_or(QString()), q(kGmail), 10000);
    Navigator *navigator = Navigator::of(accountsPage);
    QVERIFY(navigator);
    QTest::keyClick(navigator->top(), Qt::Key_Escape);
    QTRY_VERIFY(!m_client->shownAccountsPage());

    // The inbox from the server, newest first.
    QVERIFY(m_client->waitForMailbox(q(kGmail)));
    // The three old messages and the invitation make 4. The list fills over time, hence the wait
    // before looking at the order.
    QTRY_COMPARE_WITH_TIMEOUT(subjects().size(), 4, 20000);
    QCOMPARE(subjects().first(), QStringLiteral("Convite"));
    QVERIFY(subjects().contains(QStringLiteral("Ata da reunião")));
    QVERIFY(!test::saveScreenshot(m_window, QStringLiteral("provider-gmail-inbox")).isEmpty());
}

void TestProviderMailboxEndToEnd::showsMailDeliveredWhileTheListIsOpen()
{
    QTest::qWait(500); // the engine settles into IDLE on the inbox
    m_servers->deliver(kGmail, MailServers::message("banco@example.com", kGmail, "Extrato disponível", "Seu extrato.",
                                                          "extrato@example.com"));
    // value(0) gives an empty string for an empty list, where first() would not be allowed, so the
    // condition can be polled at any moment.
    QTRY_COMPARE_WITH_TIMEOUT(subjects().value(0), QStringLiteral("Extrato disponível"), 15000);
    QVERIFY(!model()->index(0, 0).data(MessageListModel::SeenRole).toBool());
}

void TestProviderMailboxEndToEnd::readsStarsAndMovesOnTheServer()
{
    auto flagsOf = [this](const std::string &subject) {
        // One block per message: its subject, then its flags.
        const std::string all = m_servers->fetch(kGmail, "INBOX", "hdr.subject flags");
        // Cuts out one message's block, from its subject up to the next "hdr.subject:". The second
        // search starts at + 1 so that it does not find the same header again. For the last
        // message there is no next header, and substr then simply runs to the end of the text. A
        // subject that is not found gives an empty string, which holds no flag.
        const auto at = all.find("hdr.subject: " + subject);
        return at == std::string::npos ? std::string() : all.substr(at, all.find("hdr.subject:", at + 1) - at);
    };
    // Opening the message reads it there too.
    clickRow(rowOf(QStringLiteral("Extrato disponível")), MessageTileDelegate::Control::body);
    QTRY_VERIFY_WITH_TIMEOUT(page()->cubit().state().selectedUid.has_value(), 10000);
    // The subject is cut before its accented letter, so the match does not depend on how the
    // server writes that letter in the header.
    QVERIFY(serverShows([&] { return flagsOf("Extrato dispon").find("\\Seen") != std::string::npos; }));
    page()->cubit().clearSelection();
    QTRY_VERIFY(!page()->cubit().state().selectedUid);

    // A star from the list's bar.
    clickRow(rowOf(QStringLiteral("Boleto de dezembro")), MessageTileDelegate::Control::check);
    // The click ticks the row without opening it. The action buttons work on the ticked rows, so
    // the tick has to be in the state before one is pressed.
    QTRY_COMPARE(page()->cubit().state().checked.size(), 1);
    auto *flag = view()->findChild<QAbstractButton *>(QStringLiteral("action-flag"));
    QVERIFY(flag && flag->isVisible());
    QTest::mouseClick(flag, Qt::LeftButton);
    // The row is looked up afresh on each poll. If it is briefly missing, index -1 is invalid and
    // reads as false, so the wait just goes on.
    QTRY_VERIFY_WITH_TIMEOUT(model()->index(rowOf(QStringLiteral("Boleto de dezembro")), 0).data(MessageListModel::FlaggedRole).toBool(), 10000);
    QTRY_COMPARE(page()->cubit().state().checked.size(), 0); // done with, the rows are let go
    QVERIFY(serverShows([&] { return flagsOf("Boleto de dezembro").find("\\Flagged") != std::string::npos; }));

    // Moved to a folder of the user's own.
    clickRow(rowOf(QStringLiteral("Fotos da viagem")), MessageTileDelegate::Control::check);
    QTRY_COMPARE(page()->cubit().state().checked.size(), 1);
    QVERIFY(test::chooseFromMenu(view()->findChild<QAbstractButton *>(QStringLiteral("action-move")), QStringLiteral("Projetos")));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Fotos da viagem")) < 0, 10000);
    // Five messages less the moved one leaves 4. Both folders are counted, because a copy that
    // left the original behind would pass a check of "Projetos" alone.
    QVERIFY(serverShows([&] { return m_servers->count(kGmail, "Projetos") == 1 && m_servers->count(kGmail, "INBOX") == 4; }));
}

void TestProviderMailboxEndToEnd::trashesAndDeletesForeverOnTheServer()
{
    clickRow(rowOf(QStringLiteral("Ata da reunião")), MessageTileDelegate::Control::check);
    QTRY_COMPARE(page()->cubit().state().checked.size(), 1);
    auto *trash = view()->findChild<QAbstractButton *>(QStringLiteral("action-trash"));
    QVERIFY(trash && trash->isVisible());
    QTest::mouseClick(trash, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Ata da reunião")) < 0, 10000);
    // The inbox goes from 4 to 3 while the trash gets its first message, so this step is a move
    // and nothing is lost yet.
    QVERIFY(serverShows([&] { return m_servers->count(kGmail, "[Gmail]/Trash") == 1 && m_servers->count(kGmail, "INBOX") == 3; }));

    // In the trash, "Excluir" asks, then removes it from the server for good.
    openFolder(QStringLiteral("[Gmail]/Trash"));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Ata da reunião")) >= 0, 10000);
    clickRow(rowOf(QStringLiteral("Ata da reunião")), MessageTileDelegate::Control::check);
    QTRY_COMPARE(page()->cubit().state().checked.size(), 1);
    // Looked up again after the change of folder, so the test does not lean on the button found
    // while the inbox was open.
    trash = view()->findChild<QAbstractButton *>(QStringLiteral("action-trash"));
    QVERIFY(trash && trash->isVisible());
    QTest::mouseClick(trash, Qt::LeftButton);
    QWidget *confirm = nullptr;
    // The assignment sits inside the condition so that each poll searches again, and the dialog
    // that ends the wait is the one used below.
    QTRY_VERIFY_WITH_TIMEOUT((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirm-delete-dialog"))) && confirm->isVisible(), 10000);
    QTest::mouseClick(confirm->findChild<QAbstractButton *>(QStringLiteral("confirm-delete")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Ata da reunião")) < 0, 10000);
    QVERIFY(serverShows([&] { return m_servers->count(kGmail, "[Gmail]/Trash") == 0; }));
    // The reply test looks for "Convite" in the list that is open, so the inbox has to be back on
    // screen when this one ends.
    openFolder(QStringLiteral("INBOX"));
}

void TestProviderMailboxEndToEnd::repliesThroughTheProvider()
{
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Convite")) >= 0, 10000);
    clickRow(rowOf(QStringLiteral("Convite")), MessageTileDelegate::Control::body);
    QAbstractButton *reply = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((reply = m_window->findChild<QAbstractButton *>(QStringLiteral("bottom-reply"))) && reply->isVisible(), 15000);
    QTest::mouseClick(reply, Qt::LeftButton);
    ComposeWindow *window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = m_window->findChild<ComposeWindow *>()) && window->isVisible() && window->form(), 10000);
    ComposeForm *form = window->form();
    QCOMPARE(form->subject()->text(), QStringLiteral("Re: Convite"));
    form->body()->setFocus();
    // Ctrl+Home puts the cursor at the very start, so the answer is typed above whatever the reply
    // form already holds.
    QTest::keyClick(form->body(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(form->body(), QStringLiteral("Topo! Ate sexta."));
    // Ctrl+Enter sends. The window may be destroyed or just hidden afterwards, and the wait
    // accepts either.
    QTest::keyClick(form->body(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<ComposeWindow *>() || !m_window->findChild<ComposeWindow *>()->isVisible(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->shell()->snackBars()->message().value_or(QString()), ComposeSession::sentText, 10000);

    // Out through the provider's SMTP server to Bia's inbox, answering the invitation.
    QVERIFY(serverShows([&] { return m_servers->count(kFriend, "INBOX") == 1; }, 30000));
    // Fetches the subject, the In-Reply-To header and the text together, and the three searches
    // below run over that one string. The id given to the invitation in the setup is expected in
    // angle brackets, which ties the reply to that message. On failure the whole string is
    // printed.
    const std::string arrived = m_servers->fetch(kFriend, "INBOX", "hdr.subject hdr.in-reply-to text");
    QVERIFY2(arrived.find("Re: Convite") != std::string::npos, arrived.c_str());
    QVERIFY2(arrived.find("<convite@gmail.com>") != std::string::npos, arrived.c_str());
    QVERIFY2(arrived.find("Topo!") != std::string::npos, arrived.c_str());
    // And in the mailbox's Sent.
    openFolder(QStringLiteral("[Gmail]/Sent Mail"));
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Re: Convite")) >= 0, 10000);
    QVERIFY(!test::saveScreenshot(m_window, QStringLiteral("provider-gmail-sent")).isEmpty());
}

QTEST_MAIN(TestProviderMailboxEndToEnd)
#include "test_provider_mailbox_end_to_end.moc"
