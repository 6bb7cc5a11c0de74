// ostrel-test: engine
// The client's own repositories and mailbox state holder against the reference engine: the
// requests they send and the answers they decode must be the ones the service really speaks.
#include "app/features/auth/memory_vault.h"
#include "core/async/detach.h"
#include "core/network/engine_http.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "support/await_task.h"
#include "support/engine_process.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Ana receives and Bia sends in these tests; both accounts are created on the service in
// initTestCase before any sign-in.
const QString kAna = QStringLiteral("ana@ostrel.test");
const QString kBia = QStringLiteral("bia@ostrel.test");
const QString kAnaPassword = QStringLiteral("senha-da-ana-1");
const QString kBiaPassword = QStringLiteral("senha-da-bia-2");
const QString kInbox = QStringLiteral("INBOX");

// One signed-in client: its own service client, session and repositories.
struct Client
{
    // Each client gets a fresh vault store, so a refresh token saved by one client is never seen
    // by another, even when both talk to the same service.
    explicit Client(const QUrl &base)
        : http(base)
        , auth(http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()))
    {
    }

    // The address need not belong to the signed-in account, which is how the first test lets Bia
    // ask for Ana's mailbox. The data source holds a pointer to this client's http, so the
    // returned repository must not be used after the Client is gone. The single 50 ms reconnect
    // delay keeps a retry of the event stream short for a test.
    std::unique_ptr<MailRepositoryImpl> mailbox(const QString &address)
    {
        return std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(&http, address),
                                                    ReconnectDelays{std::chrono::milliseconds(50)});
    }

    // Must stay declared before auth: members are built in declaration order, and auth's
    // constructor is handed this object.
    EngineHttp http;
    AuthRepositoryImpl auth;
};

// The fixed body text matters as well as the subject: the first test looks for "Segue a mensagem"
// in the message it reads back.
Draft mailTo(const QString &from, const QString &to, const QString &subject)
{
    Draft draft = Draft::newMessage();
    draft.from = from;
    draft.to = {Address{QString(), to}};
    draft.subject = subject;
    draft.text = QStringLiteral("Olá! Segue a mensagem de teste.");
    return draft;
}

} // namespace

// Runs real client code against one service process that lives for the whole class, so mail left
// by one test is still there in the next. Qt runs the slots in declaration order, and the first
// one expects exactly one message in Ana's inbox, so a test that mails Ana must not be placed
// before it.
class EngineContractTest : public QObject
{
    Q_OBJECT

private:
    EngineProcess engine;

private slots:
    // A skip or a failed check here keeps Qt from running the other slots, so none of them has to
    // test for a missing service. The accounts are added through the executable's own commands
    // before the service starts.
    void initTestCase()
    {
        if (EngineProcess::executable().isEmpty())
            QSKIP("OSTREL_ENGINE is not set");
        QVERIFY(engine.command({"add-account", "--email", kAna, "--password", kAnaPassword}));
        QVERIFY(engine.command({"add-account", "--email", kBia, "--password", kBiaPassword}));
        QVERIFY2(engine.start(), qPrintable(engine.log()));
    }

    void signInAccountFoldersPageMessageAction()
    {
        Client ana(engine.baseUrl());
        // The two leading spaces are deliberate: login has to return the address without them.
        QCOMPARE(awaitTask(ana.auth.login(QStringLiteral("  ") + kAna, kAnaPassword)), kAna);
        QVERIFY(ana.http.accessToken());

        AccountsRepositoryImpl accounts{AccountsRemoteDataSource(ana.http)};
        const OstrelAccount account = awaitTask(accounts.me());
        QCOMPARE(account.email, kAna);
        const std::optional<Space> space = account.spaceOf(kAna);
        QVERIFY(space);
        // The account's own address must show up as a linked mailbox of its space and be marked
        // primary there.
        QVERIFY(std::any_of(space->mailboxes.begin(), space->mailboxes.end(),
                            [](const LinkedMailbox &m) { return m.email == kAna && m.primary; }));

        auto mail = ana.mailbox(kAna);
        const QList<Folder> folders = awaitTask(mail->folders());
        QVERIFY(std::any_of(folders.begin(), folders.end(), [](const Folder &f) { return f.name == kInbox; }));

        Client bia(engine.baseUrl());
        QCOMPARE(awaitTask(bia.auth.login(kBia, kBiaPassword)), kBia);
        ComposeRepositoryImpl compose(&bia.http);
        // The inbox is read straight after this with no polling, so the test relies on the message
        // being in place once send has completed.
        awaitTask(compose.send(mailTo(kBia, kAna, QStringLiteral("Reunião de sexta"))));

        const PagedMessages page = awaitTask(mail->messages(kInbox));
        QCOMPARE(page.total, 1);
        QCOMPARE(page.messages.size(), 1);
        const MessageSummary row = page.messages.first();
        QCOMPARE(row.subject, QStringLiteral("Reunião de sexta"));
        QCOMPARE(row.from.value(0).email, kBia);
        QVERIFY(!row.seen);

        const Message message = awaitTask(mail->message(kInbox, row.uid));
        QCOMPARE(message.subject, row.subject);
        QVERIFY(message.text.contains(QStringLiteral("Segue a mensagem")));

        awaitTask(mail->applyAction(kInbox, {row.uid}, MailAction::flag));
        const PagedMessages after = awaitTask(mail->messages(kInbox));
        QVERIFY(after.messages.value(0).flagged);
        QVERIFY(after.messages.value(0).seen); // reading it marked it seen

        // Another account cannot read this mailbox.
        auto intruder = bia.mailbox(kAna);
        bool refused = false;
        try {
            awaitTask(intruder->messages(kInbox));
        } catch (const Failure &failure) {
            // Bia is signed in with a good token, so the refusal has to be about the mailbox. An
            // unauthorized failure would mean her session was rejected, and that leaves refused
            // false.
            refused = !failure.unauthorized();
        }
        QVERIFY(refused);
    }

    void eventsReachTheStreamAndTheMailboxHolder()
    {
        Client ana(engine.baseUrl());
        awaitTask(ana.auth.login(kAna, kAnaPassword));
        Client bia(engine.baseUrl());
        awaitTask(bia.auth.login(kBia, kBiaPassword));
        ComposeRepositoryImpl compose(&bia.http);

        auto mail = ana.mailbox(kAna);
        auto stream = mail->events();
        QList<MailEvent> events;
        connect(stream.get(), &MailEventStream::event, this, [&events](const MailEvent &e) { events.append(e); });
        // Started after the handler is connected, so events have somewhere to go from the first
        // one on.
        stream->listen();

        MailboxCubit cubit(*mail, false);
        detach(cubit.start(), "MailboxCubit.start"); // as the screen does, without waiting
        QTRY_VERIFY_WITH_TIMEOUT(cubit.state().ready && !cubit.state().loading, 15000);
        QCOMPARE(cubit.state().current->name, kInbox);
        // Taken only once the first load has settled. The check below is relative because earlier
        // mail stays in the inbox: after the first test this is 1 and the new row makes 2, while
        // running this test alone gives 0 and 1.
        const qsizetype before = cubit.state().messages.size();

        awaitTask(compose.send(mailTo(kBia, kAna, QStringLiteral("Chegou agora"))));

        // The service's event names the folder; the holder re-reads it and merges the new row.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.begin(), events.end(), [](const MailEvent &e) {
            const auto *changed = std::get_if<FolderChanged>(&e);
            return changed && changed->folder == kInbox;
        }), 15000);
        // Waits separately from the event above, since the holder's own re-read of the folder
        // takes further time after the event arrives.
        QTRY_COMPARE_WITH_TIMEOUT(cubit.state().messages.size(), before + 1, 15000);
        QCOMPARE(cubit.state().messages.first().subject, QStringLiteral("Chegou agora"));

        // An action through the holder reaches the service.
        const qint64 uid = cubit.state().messages.first().uid;
        // An empty result means success; otherwise it carries the error text, which the next line
        // prints.
        const std::optional<QString> error = awaitTask(cubit.apply(MailAction::read, std::nullopt, QList<qint64>{uid}));
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        // Asks the service again instead of looking at the holder's state, which would not prove
        // that the action left the client.
        const PagedMessages page = awaitTask(mail->messages(kInbox));
        const auto it = std::find_if(page.messages.begin(), page.messages.end(),
                                     [uid](const MessageSummary &m) { return m.uid == uid; });
        QVERIFY(it != page.messages.end() && it->seen);
        cubit.close();
        stream->cancel();
    }
    // The service replaces the refresh token at every renewal and ends the session when a
    // replaced one comes back: two renewals in a row and a new start must all go through.
    void sessionSurvivesRenewalsInARowAndTheNextStart()
    {
        // The store lives outside the repository so that it outlasts it, as saved credentials
        // outlast a run of the program.
        auto vault = std::make_shared<MemoryVault::Store>();
        EngineHttp http(engine.baseUrl());
        auto auth = std::make_unique<AuthRepositoryImpl>(http, std::make_unique<MemoryVault>(vault));
        QCOMPARE(awaitTask(auth->login(kAna, kAnaPassword)), kAna);
        QVERIFY(vault->token);
        // Collects every refresh token stored so far. Login gives the first and the two rounds add
        // one each, so it holds three when the restart begins.
        QStringList seen{*vault->token};

        AccountsRepositoryImpl accounts{AccountsRemoteDataSource(http)};
        for (int renewal = 0; renewal < 2; ++renewal) {
            // An access token the service does not know, as one past its lifetime.
            http.setAccessToken(QStringLiteral("expirado"));
            // The call can only succeed if the client renews the session and repeats the request,
            // because the access token it starts with is refused. The next check confirms that the
            // renewal stored a token not used before.
            QCOMPARE(awaitTask(accounts.me()).email, kAna);
            QVERIFY(vault->token && !seen.contains(*vault->token));
            seen << *vault->token;
        }

        auth.reset();
        // With the old repository and the access token gone, the stored refresh token is all that
        // the new repository has to sign in with.
        http.setAccessToken(std::nullopt);
        AuthRepositoryImpl restarted(http, std::make_unique<MemoryVault>(vault));
        QCOMPARE(awaitTask(restarted.restore()), std::optional<QString>(kAna));
        QCOMPARE(awaitTask(accounts.me()).email, kAna);
        // Restoring spends the stored token too, so a fourth, unseen one must have taken its
        // place.
        QVERIFY(!seen.contains(*vault->token));
    }
};

QTEST_GUILESS_MAIN(EngineContractTest)
#include "test_engine_contract.moc"
