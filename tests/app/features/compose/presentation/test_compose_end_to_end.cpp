// ostrel-test: engine xvfb screenshots
// ostrel-test: no-asan
// Writing mail against the reference engine's demo account: the floating window opened through
// the launcher, a recipient taken from the real contacts with the keyboard, an attachment from
// the picker, sending, the copy in the sent folder with the attachment's bytes, the copy to
// oneself arriving through the events stream, reply to all, the compose page and the contacts
// page. Saves the screenshots of these screens, light and dark.
#include "app/features/auth/memory_vault.h"
#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/network/engine_http.h"
#include "core/theme/theme_host.h"
#include "core/views/chip.h"
#include "core/views/navigator.h"
#include "core/views/text_field.h"
#include "core/views/snack_bar_host.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/compose/data/repositories/attachment_picker_impl.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "features/compose/domain/usecases/prepare_draft.h"
#include "features/compose/presentation/compose_launcher.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/cubit/compose_host_cubit.h"
#include "features/compose/presentation/pages/compose_page.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/compose/presentation/views/compose_title_bar.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/compose/presentation/views/recipient_field.h"
#include "features/compose/presentation/views/suggestion_list.h"
#include "features/contacts/data/repositories/contacts_repository_impl.h"
#include "features/contacts/presentation/cubit/contacts_cubit.h"
#include "features/contacts/presentation/pages/contacts_page.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "support/await_task.h"
#include "support/engine_process.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Seeding the account and logging in both use this value, so the two cannot drift apart.
const QString kPassword = QStringLiteral("demo-senha-de-teste");

// The mailbox screen's part that compose needs: the content area under a navigator, snack bars
// and the host, in a window with a theme that can switch appearance.
struct Screen
{
    // Held by value, while the objects below are created with it and kept as plain pointers that
    // this struct never deletes.
    QWidget window;
    QWidget *area;
    Navigator *navigator;
    SnackBarHost *snackBars;
    ThemeHost *theme;
    ComposeHostCubit host;

    // Only a pointer to the services is stored, so the registry must outlive the Screen.
    Screen(QSize size, ServiceRegistry &services)
    {
        window.setObjectName(QStringLiteral("screen"));
        area = new QWidget;
        area->setObjectName(QStringLiteral("area"));
        area->setAutoFillBackground(true);
        navigator = new Navigator(area, &window);
        snackBars = new SnackBarHost(&window);
        theme = new ThemeHost(&window, ostrelTheme(Appearance::light));
        window.resize(size);
        // No layout is set up here, so the navigator gets its size by hand. This has to follow the
        // resize, or it would take the window's earlier size.
        navigator->setGeometry(window.rect());
        m_services = &services;
    }

    // Every call gives a new scope with the same pointers, so the compose window and
    // startCompose() share one host. The scope points into this Screen and must not be used after
    // it.
    MailboxScope scope()
    {
        MailboxScope scope;
        scope.app.services = m_services;
        scope.composeHost = &host;
        scope.snackBars = snackBars;
        scope.navigator = navigator;
        return scope;
    }

    // Saves what the window shows, light and dark.
    void shoot(const QString &name)
    {
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            theme->setTheme(ostrelTheme(appearance));
            // The new theme reaches the screen through the event loop, so it gets a moment to
            // repaint before the picture is taken.
            QTest::qWait(50);
            const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
            QVERIFY(!saveScreenshot(&window, name + suffix).isEmpty());
        }
        // Back to light, so the steps after a picture run with the appearance they started with.
        theme->setTheme(ostrelTheme(Appearance::light));
    }

private:
    ServiceRegistry *m_services = nullptr;
};

} // namespace

class ComposeEndToEndTest : public QObject
{
    Q_OBJECT

private:
    EngineProcess m_engine;
    QString m_email;
    QTemporaryDir m_files;
    QString m_attachmentPath;
    QByteArray m_attachmentBytes;
    // Declared before the repositories and the services because they work through this connection.
    // Members are destroyed in reverse order, so it goes after them.
    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<AuthRepositoryImpl> m_auth;
    std::unique_ptr<ServiceRegistry> m_services;
    std::unique_ptr<MailRepositoryImpl> m_mail;

private slots:
    // Prepares one engine and one login shared by all the tests, in a fixed order: seed the
    // account, start the engine, log in, write the attachment, register the services. Skipping
    // here skips every test.
    void initTestCase()
    {
        if (EngineProcess::executable().isEmpty())
            QSKIP("OSTREL_ENGINE is not set");
        const std::optional<QString> seeded = m_engine.command({QStringLiteral("seed-demo"), QStringLiteral("--password"), kPassword});
        QVERIFY(seeded);
        // The seeding command prints the address of the account it made. The tests read it from
        // there instead of assuming it.
        const auto account = QRegularExpression(QStringLiteral("demo account: (\\S+)")).match(*seeded);
        QVERIFY2(account.hasMatch(), qPrintable(*seeded));
        m_email = account.captured(1);
        QVERIFY2(m_engine.start(), qPrintable(m_engine.log()));

        m_http = std::make_unique<EngineHttp>(m_engine.baseUrl());
        // Login uses the same connection object that the repositories receive below, so it comes
        // before their first requests.
        m_auth = std::make_unique<AuthRepositoryImpl>(*m_http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()));
        QCOMPARE(awaitTask(m_auth->login(m_email, kPassword)), m_email);

        // A small file with every byte value, to see that nothing is lost on the way.
        for (int i = 0; i < 3 * 256; ++i)
            m_attachmentBytes.append(char(i % 256));
        // The name has a letter outside ASCII on purpose. It must come back unchanged from the
        // sent message, just like the bytes.
        m_attachmentPath = m_files.filePath(QStringLiteral("orçamento.pdf"));
        QFile file(m_attachmentPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_attachmentBytes);
        // Closing writes out what is still buffered, so the picker later reads the complete 768
        // bytes.
        file.close();

        m_services = std::make_unique<ServiceRegistry>();
        EngineHttp *http = m_http.get();
        // A local copy lets the factory capture the path by value instead of reaching into the
        // test object.
        const QString path = m_attachmentPath;
        m_services->registerFactory<ComposeRepository>([http] { return std::make_unique<ComposeRepositoryImpl>(http); });
        m_services->registerFactory<ContactsRepository>([http] { return std::make_unique<ContactsRepositoryImpl>(*http); });
        // The file dialog answers with the prepared file; reading it is the real picker's.
        m_services->registerFactory<AttachmentPicker>([path] {
            // The coroutine reads the path from the lambda object, not from a copy in its own
            // frame, so the picker has to keep the function alive while it runs.
            return std::make_unique<AttachmentPickerImpl>([path]() -> QCoro::Task<QStringList> { co_return QStringList{path}; });
        });
        // A short delay keeps a reconnect of the events stream far below the 15 second timeouts
        // used in the tests.
        m_mail = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(http, m_email),
                                                      ReconnectDelays{std::chrono::milliseconds(50)});
    }

    // Lets go of what uses the connection while the connection still exists. Resetting an empty
    // pointer does nothing, so this also works when the setup was skipped.
    void cleanupTestCase()
    {
        m_services.reset();
        m_mail.reset();
    }

    void writesAndSendsThroughTheFloatingWindow()
    {
        // The inbox is opened before anything is sent, so that the new message has to reach it as
        // an event and not with its first page.
        MailboxCubit inbox(*m_mail, false);
        detach(inbox.start(), "MailboxCubit.start");
        // Waits for the first page to settle. The check at the end is then about the arrival
        // alone.
        QTRY_VERIFY_WITH_TIMEOUT(inbox.state().ready && !inbox.state().loading, 15000);

        Screen screen({1280, 860}, *m_services);
        // Declared after the screen, so it is destroyed first, while the host and the area it was
        // given still exist.
        ComposeWindow window(screen.scope(), screen.area);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        // Qt reports a focus widget only while one of the application's windows is active, and the
        // focus checks below depend on it.
        QApplication::setActiveWindow(&screen.window);

        startCompose(screen.area, screen.scope(), Draft::newMessage());
        QVERIFY(window.isVisible());
        ComposeForm *form = window.form();
        QLineEdit *to = form->recipients(int(RecipientKind::to))->input();
        // Focus settles through the event loop, so the check is repeated. A new message starts in
        // the recipient field.
        QTRY_COMPARE(QApplication::focusWidget(), to);

        // "ana" offers the demo contact; the keyboard takes it.
        QTest::keyClicks(to, QStringLiteral("ana"));
        SuggestionList *list = form->recipients(int(RecipientKind::to))->suggestionList();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
        // Kept in a local list so that the iterators of the search stay valid while the events of
        // the next steps run.
        const QList<Address> options = list->options();
        const auto ana = std::find_if(options.begin(), options.end(),
                                      [](const Address &a) { return a.email == QStringLiteral("ana.lima@ostrel.test"); });
        QVERIFY(ana != options.end());
        screen.shoot(QStringLiteral("compose-suggestions"));
        // Moves the highlight until it is on the wanted address, so the order of the contacts does
        // not matter. The check above guarantees that the address is there, which lets the loop
        // end. The keys go to the text field, which keeps the focus while the list is open.
        while (list->options().at(list->currentIndex()).email != ana->email)
            QTest::keyClick(to, Qt::Key_Down);
        QTest::keyClick(to, Qt::Key_Return);
        // A copy to oneself, typed and committed with a comma.
        QTest::keyClicks(to, m_email + QStringLiteral(","));
        // The suggestion brings the contact's name with it, while the typed address has none. The
        // order is that of entry.
        QCOMPARE(window.session()->cubit().state().draft.to,
                 (QList<Address>{Address{QStringLiteral("Ana Lima"), QStringLiteral("ana.lima@ostrel.test")},
                                 Address{QString(), m_email}}));

        // The time in the subject makes it unique, so the searches in the sent folder and the
        // inbox cannot find an older message.
        const QString subject = QStringLiteral("Orcamento do estudio %1").arg(QDateTime::currentMSecsSinceEpoch());
        // The copy fields are hidden in a new message, so one Tab leads from the recipients
        // straight to the subject.
        QTest::keyClick(to, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->subject());
        QTest::keyClicks(form->subject(), subject);
        QTest::keyClick(form->subject(), Qt::Key_Tab);
        QTest::keyClicks(form->body(), QStringLiteral("Oi, Ana! Segue o orcamento."));
        form->findChild<QAbstractButton *>("compose-attach")->click();
        // Choosing and reading the file is asynchronous, so the attachment appears some time after
        // the click.
        QTRY_COMPARE(window.session()->cubit().state().draft.attachments.size(), 1);
        screen.shoot(QStringLiteral("compose-window-docked"));
        screen.host.toggleMaximized();
        screen.shoot(QStringLiteral("compose-window-maximized"));
        screen.host.toggleMinimized();
        screen.shoot(QStringLiteral("compose-window-minimized"));
        // The second toggle brings the window back, since the shortcut below needs the body again.
        screen.host.toggleMinimized();

        // Ctrl+Enter sends; the window closes with the confirmation.
        QTest::keyClick(form->body(), Qt::Key_Return, Qt::ControlModifier);
        // The host drops its draft once the message is sent, which also closes the window. The
        // long timeout leaves room for the real delivery.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.host.state().draft, 15000);
        QCOMPARE(screen.snackBars->message(), std::optional<QString>(QStringLiteral("Mensagem enviada")));

        // The sent folder holds it, the attachment's bytes intact.
        const QList<Folder> folders = awaitTask(m_mail->folders());
        // Found by role, because the name is the server's and the label is a translation. Requests
        // below use the name and only the next check looks at the label.
        const auto sent = std::find_if(folders.begin(), folders.end(), [](const Folder &f) { return f.role == FolderRole::sent; });
        QVERIFY(sent != folders.end());
        QCOMPARE(sent->label(), QStringLiteral("Enviados"));
        const PagedMessages page = awaitTask(m_mail->messages(sent->name));
        const auto row = std::find_if(page.messages.begin(), page.messages.end(),
                                      [&](const MessageSummary &m) { return m.subject == subject; });
        QVERIFY(row != page.messages.end());
        const Message message = awaitTask(m_mail->message(sent->name, row->uid));
        QVERIFY(message.text.contains(QStringLiteral("Segue o orcamento.")));
        QCOMPARE(message.attachments.size(), 1);
        QCOMPARE(message.attachments.first().filename, QStringLiteral("orçamento.pdf"));
        // The bytes are fetched separately, using the index that the message gives for the
        // attachment.
        const QByteArray bytes = awaitTask(m_mail->attachment(sent->name, row->uid, message.attachments.first().index));
        QCOMPARE(bytes, m_attachmentBytes);

        // The copy to oneself arrives through the events stream at the top of the inbox.
        QTRY_COMPARE_WITH_TIMEOUT(inbox.state().messages.value(0).subject, subject, 15000);
        inbox.close();
    }

    void replyToAllFillsRecipientsAndQuote()
    {
        const PagedMessages page = awaitTask(m_mail->messages(QStringLiteral("INBOX")));
        QVERIFY(!page.messages.isEmpty());
        // A message with somebody besides the sender to copy, when the demo has one.
        Message source;
        // Stops at the first message whose reply to all has somebody in cc. If none has, the last
        // one read is used and the cc checks below expect an empty, hidden field.
        for (const MessageSummary &row : page.messages) {
            source = awaitTask(m_mail->message(QStringLiteral("INBOX"), row.uid));
            if (!prepareDraft(ComposeMode::replyAll, source, m_email).cc.isEmpty())
                break;
        }
        const Draft draft = prepareDraft(ComposeMode::replyAll, source, m_email);
        QVERIFY(!draft.to.isEmpty());

        Screen screen({1280, 860}, *m_services);
        ComposeWindow window(screen.scope(), screen.area);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        QApplication::setActiveWindow(&screen.window);
        startCompose(screen.area, screen.scope(), draft);
        ComposeForm *form = window.form();
        QVERIFY(form);
        QCOMPARE(window.titleBar()->findChild<QLabel *>("compose-title")->text(), QStringLiteral("Responder a todos"));
        // Collects the addresses of the chips in order. They are read from the tooltips, which
        // hold the plain email to compare with the draft.
        auto chips = [form](RecipientKind kind) {
            QStringList texts;
            for (Chip *chip : form->recipients(int(kind))->chips())
                texts << chip->toolTip();
            return texts;
        };
        QStringList expectedTo, expectedCc;
        for (const Address &a : draft.to)
            expectedTo << a.email;
        for (const Address &a : draft.cc)
            expectedCc << a.email;
        QCOMPARE(chips(RecipientKind::to), expectedTo);
        QCOMPARE(chips(RecipientKind::cc), expectedCc);
        // One's own address must not be among the recipients of the reply, whatever its case.
        QVERIFY(!expectedTo.contains(m_email, Qt::CaseInsensitive));
        QCOMPARE(form->recipients(int(RecipientKind::cc))->isVisible(), !expectedCc.isEmpty());
        QVERIFY(form->subject()->text().startsWith(QStringLiteral("Re:"), Qt::CaseInsensitive));
        // The quote under an empty first line, the caret above it and the focus in the body.
        const QString body = form->body()->toPlainText();
        // The first line is left free for the answer and a blank line separates it from the quote,
        // hence two line breaks.
        QVERIFY(body.startsWith(QStringLiteral("\n\n")));
        QVERIFY(body.contains(QStringLiteral(" escreveu:\n>")));
        QCOMPARE(form->body()->textCursor().position(), 0);
        // With the recipients already filled in, the focus goes to the body and not to the
        // recipient field as in a new message.
        QTRY_COMPARE(QApplication::focusWidget(), form->body());
        screen.shoot(QStringLiteral("compose-window-reply-all"));
    }

    void composePageAndContactsPage()
    {
        // A narrower window, 720 instead of 1280 wide, and no ComposeWindow. Here startCompose()
        // puts a page on the navigator.
        Screen screen({720, 860}, *m_services);
        screen.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen.window));
        QApplication::setActiveWindow(&screen.window);
        Draft draft = Draft::newMessage();
        draft.from = m_email;
        startCompose(screen.area, screen.scope(), draft);
        // The cast gives null when something else is on top, so it is checked before the page is
        // used.
        auto *page = qobject_cast<ComposePage *>(screen.navigator->top());
        QVERIFY(page);
        // The final comma commits the address, so the picture shows a chip and not text still
        // being typed.
        QTest::keyClicks(page->form()->recipients(int(RecipientKind::to))->input(), QStringLiteral("ana.lima@ostrel.test,"));
        QTest::keyClicks(page->form()->subject(), QStringLiteral("Almoco na quinta?"));
        screen.shoot(QStringLiteral("compose-page"));

        auto *contacts = new ContactsPage(screen.scope());
        screen.navigator->push(contacts);
        QTRY_VERIFY_WITH_TIMEOUT(contacts->list()->model()->rowCount() > 0, 10000);
        // Rows can be there while loading goes on. Waiting for its end keeps a loading state out
        // of the picture.
        QTRY_VERIFY(!contacts->cubit().state().loading);
        screen.shoot(QStringLiteral("contacts-page"));
        // Searching narrows the list to the matches.
        QTest::keyClicks(contacts->searchField()->lineEdit(), QStringLiteral("ana.lima"));
        // Both conditions are polled together, so a row count seen in the middle of a search does
        // not count as the result.
        QTRY_VERIFY_WITH_TIMEOUT(contacts->list()->model()->rowCount() == 1 && !contacts->cubit().state().loading, 10000);
        QCOMPARE(contacts->cubit().state().contacts.first().emails.value(0), QStringLiteral("ana.lima@ostrel.test"));
    }
};

// These tests show real widgets, so they need the full QApplication and a display.
QTEST_MAIN(ComposeEndToEndTest)
#include "test_compose_end_to_end.moc"
