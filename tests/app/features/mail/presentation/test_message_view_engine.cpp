// ostrel-test: engine
// ostrel-test: xvfb
// ostrel-test: screenshots
// ostrel-test: no-asan
// The message view against the reference engine's demo mailbox, with the real web view: the
// blocked-images bar and its two buttons, a download into a Downloads folder, the image
// viewer; and the screenshots of a plain-text message, a newsletter and the viewer in both
// themes and in the widths of the three layouts of the mail window.
#include "app/features/auth/memory_vault.h"
#include "core/service_registry.h"
#include "core/network/engine_http.h"
#include "core/theme/theme_host.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/file_saver_impl.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/attachment_viewer_page.h"
#include "features/mail/presentation/pages/message_page.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/message_view.h"
#include "support/await_task.h"
#include "support/engine_process.h"
#include "support/screenshot.h"

#include <QAccessible>
#include <QGraphicsView>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The same address is the login name and the account given to the mail data source, and the login
// has to return it unchanged.
const QString kDemo = QStringLiteral("demo@ostrel.test");
const QString kPassword = QStringLiteral("senha-demo-123");
const QString kInbox = QStringLiteral("INBOX");

// A window as the mail window gives it to the view: theme, snack bars, services.
struct Window
{
    // The window gets its own copy of the scope and puts its own snack bar host into it, so a
    // message read from `snackBars` can only come from a view shown in this window. The services,
    // the repository and the mailbox stay the shared ones.
    Window(const MailboxScope &base, Appearance appearance, QSize size)
        : host(&root, ostrelTheme(appearance))
    {
        root.resize(size);
        layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        snackBars = new SnackBarHost(&root);
        scope = base;
        scope.snackBars = snackBars;
    }

    // Declared before `host`, which takes its address when constructed. Members are destroyed in
    // reverse order, so the root goes last and deletes the layout, the snack bar host and any view
    // still parented to it.
    QWidget root;
    ThemeHost host;
    QVBoxLayout *layout;
    SnackBarHost *snackBars;
    MailboxScope scope;
};

// The window as the X server shows it: the web view draws through the GPU path, which a
// widget grab does not always capture.
void shoot(QWidget *window, const QString &name)
{
    // A screen grab takes whatever pixels are on top at that place, so the window has to be in
    // front and drawn before the picture is taken.
    window->raise();
    window->activateWindow();
    QTest::qWait(200);
    // The widget grab is written first and its path is used again for the screen grab, which
    // replaces it. If the screen gives no pixmap, the widget grab stays as the result.
    const QString path = saveScreenshot(window, name);
    QVERIFY(!path.isEmpty());
    if (QScreen *screen = window->screen()) {
        const QPixmap shown = screen->grabWindow(window->winId());
        if (!shown.isNull())
            QVERIFY(shown.save(path));
    }
}

} // namespace

// One engine, one login and one mailbox serve the whole class, and each test builds its own
// windows on them. Tests choose messages from `inbox` by their properties, not by fixed uids. The
// slots run in the order they are declared, and this order matters: trusting a sender is
// remembered by the engine, so the screenshots with the blocked-images bar come before the test
// that presses the trust button.
class MessageViewEngineTest : public QObject
{
    Q_OBJECT

private:
    // The order of these members is the order of dependence: the mailbox uses the repository, the
    // repository uses the HTTP client, and the client talks to the engine. Destruction runs the
    // other way, so the engine outlives its users.
    EngineProcess engine;
    std::unique_ptr<EngineHttp> http;
    std::unique_ptr<AuthRepositoryImpl> auth;
    std::unique_ptr<MailRepositoryImpl> mail;
    std::unique_ptr<MailboxCubit> mailbox;
    ServiceRegistry services;
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir downloads;
    // Holds plain pointers to the services, repository and mailbox owned above; each window starts
    // from a copy of it.
    MailboxScope scope;
    QList<Message> inbox; // the first page, opened without images

    // Returns the first match in inbox order, or nothing. Passing a uid as `skipUid` leaves that
    // message out, which lets a test look for a second message like one it already has.
    std::optional<Message> find(const std::function<bool(const Message &)> &test, qint64 skipUid = -1) const
    {
        for (const Message &message : inbox) {
            if (message.uid != skipUid && test(message))
                return message;
        }
        return std::nullopt;
    }

    // Every name, value and text below `node`, as assistive technology reads it.
    static QString accessibleText(QAccessibleInterface *node, int depth = 0)
    {
        // A child can be null, and the depth limit ends the walk in a very deep tree: the root is
        // depth 0, and a node at depth 41 adds nothing.
        if (!node || depth > 40)
            return {};
        // The spaces keep the texts of neighbouring nodes apart, so two of them cannot join into a
        // word that neither contains.
        QString text = node->text(QAccessible::Name) + u' ' + node->text(QAccessible::Value) + u' ';
        // Not each node offers a text interface; where there is one, its content is added to the
        // name and value.
        if (QAccessibleTextInterface *content = node->textInterface())
            text += content->text(0, content->characterCount()) + u' ';
        for (int i = 0; i < node->childCount(); ++i)
            text += accessibleText(node->child(i), depth + 1);
        return text;
    }

    // Says nothing about whether the images are blocked now; tests that need the bar also check
    // `imagesShown`.
    static bool newsletter(const Message &m) { return m.remoteImages > 0 && !m.html.isEmpty(); }

    // Puts the view into the window's layout with the root as owner, so it disappears with the
    // window unless the test deletes it sooner. In layout 0 the returned view is the one inside a
    // MessagePage. The close and back callbacks do nothing; what differs between layouts 1 and 2
    // is which of them is set.
    MessageView *show(Window &window, const Message &message, int layout)
    {
        // 0: narrow (own page), 1: reading pane beside the list (close), 2: pane in place of
        // the list (back).
        if (layout == 0) {
            MessageSummary summary;
            summary.uid = message.uid;
            summary.subject = message.subject;
            auto *page = new MessagePage(window.scope, kInbox, summary, &window.root);
            window.layout->addWidget(page);
            return page->view();
        }
        auto *view = new MessageView(window.scope, kInbox, message.uid, layout == 1 ? std::function<void()>([] {}) : nullptr,
                                     layout == 2 ? std::function<void()>([] {}) : nullptr, &window.root);
        window.layout->addWidget(view);
        return view;
    }

    // Waits in three stages: the header, which has to appear within 20 seconds, then the web
    // view's load, then a short pause for drawing.
    static void waitShown(MessageView *view)
    {
        QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QWidget *>(QStringLiteral("message-header")), 20000);
        // Without a frame there is no load to wait for. The result of the wait is not checked: if
        // the load ended before the spy was connected, no signal follows and the wait simply runs
        // out after 15 seconds.
        if (EmailFrame *frame = view->frame()) {
            QSignalSpy loaded(frame, &EmailFrame::loaded);
            loaded.wait(15000);
        }
        QTest::qWait(400);
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips the tests of the whole class.
        if (EngineProcess::executable().isEmpty())
            QSKIP("OSTREL_ENGINE is not set");
        // The demo mailbox is filled before the engine starts, with the password that the login
        // below uses.
        QVERIFY(engine.command({QStringLiteral("seed-demo"), QStringLiteral("--password"), kPassword}));
        QVERIFY2(engine.start(), qPrintable(engine.log()));
        http = std::make_unique<EngineHttp>(engine.baseUrl());
        auth = std::make_unique<AuthRepositoryImpl>(*http, std::make_unique<MemoryVault>(std::make_shared<MemoryVault::Store>()));
        QCOMPARE(awaitTask(auth->login(kDemo, kPassword)), kDemo);
        mail = std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(http.get(), kDemo));
        mailbox = std::make_unique<MailboxCubit>(*mail, true);
        awaitTask(mailbox->start());
        QTRY_VERIFY_WITH_TIMEOUT(mailbox->state().current.has_value(), 20000);
        // The factory runs whenever a saver is asked for, and each one writes to the temporary
        // folder instead of the user's own.
        services.registerFactory<FileSaver>([this] { return std::make_unique<FileSaverImpl>(downloads.path()); });
        scope.app.services = &services;
        scope.repository = mail.get();
        scope.mailbox = mailbox.get();

        // The list brings summaries only. Each message is then fetched by uid, because the tests
        // choose by body, attachments and image count. These copies are not refreshed later, so
        // `imagesShown` in them is the value from before any sender was trusted.
        const PagedMessages page = awaitTask(mail->messages(kInbox, std::nullopt, 1, 100));
        for (const MessageSummary &row : page.messages)
            inbox << awaitTask(mail->message(kInbox, row.uid));
        // Failing here stops the class early, instead of letting tests fail later for want of a
        // newsletter or a web view.
        QVERIFY(find(&MessageViewEngineTest::newsletter));
        QVERIFY(EmailFrame::supported());
    }

    // Before any sender is trusted, so the newsletter shows its bar.
    void screenshots_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("size");
        const char *names[] = {"narrow", "pane", "nopane"};
        // `names` and `sizes` are both indexed by the layout number that show() takes, so the
        // three must keep the same order. Two kinds of message in three layouts make six rows; for
        // example "newsletter-pane" is html, layout 1, 640 by 820.
        const QSize sizes[] = {{600, 820}, {640, 820}, {1180, 820}};
        for (bool html : {false, true}) {
            for (int layout = 0; layout < 3; ++layout)
                QTest::addRow("%s-%s", html ? "newsletter" : "plain", names[layout]) << html << layout << sizes[layout];
        }
    }

    void screenshots()
    {
        QFETCH(bool, html);
        QFETCH(int, layout);
        QFETCH(QSize, size);
        // The newsletter must still have its images blocked, or the bar would be missing from the
        // picture. The plain message must have an attachment, so that the picture shows one too.
        const std::optional<Message> message = html ? find([](const Message &m) {
            return newsletter(m) && !m.imagesShown;
        })
                                                    : find([](const Message &m) {
                                                          return m.html.isEmpty() && !m.text.isEmpty() && !m.attachments.isEmpty();
                                                      });
        QVERIFY(message);
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            // The theme is fixed when the window is built, so each appearance gets a new window.
            Window window(scope, appearance, size);
            MessageView *view = show(window, *message, layout);
            window.root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window.root));
            waitShown(view);
            // The row name and the theme make the file name, such as "message-plain-narrow-dark",
            // so the twelve pictures do not overwrite each other.
            shoot(&window.root, QStringLiteral("message-%1-%2").arg(QString::fromLatin1(QTest::currentDataTag()),
                                                                             appearance == Appearance::dark ? "dark" : "light"));
        }
    }

    void blockedImagesShowThenTrustTheSender()
    {
        // Two newsletters of one sender: trusting on the first opens the second with images.
        std::optional<Message> first;
        std::optional<Message> second;
        for (const Message &m : inbox) {
            if (!newsletter(m))
                continue;
            // Passing the message's own uid keeps it from matching itself. `first` is set only
            // once a partner with the same sender address is found, so both are set or the check
            // below fails.
            second = find([&](const Message &o) { return newsletter(o) && o.from.value(0).email == m.from.value(0).email; }, m.uid);
            if (second) {
                first = m;
                break;
            }
        }
        QVERIFY(first && second);
        QVERIFY(!first->imagesShown);

        Window window(scope, Appearance::light, {1000, 800});
        MessageView *view = show(window, *first, 1);
        window.root.show();
        waitShown(view);
        auto *text = view->findChild<QLabel *>(QStringLiteral("images-blocked-text"));
        QVERIFY(text);
        // The number comes from the message itself: with `remoteImages` at 3 the label must start
        // with "3 imagens externas bloqueadas".
        QCOMPARE(text->text(), QString::number(first->remoteImages)
                                   + QStringLiteral(" imagens externas bloqueadas para proteger sua privacidade."));
        EmailFrame *frame = view->frame();
        QVERIFY(frame && frame->webView());
        // Kept to compare after the reload: showing the images must not build a new web view.
        QWidget *web = frame->webView();
        QVERIFY(!frame->imagesAllowed());

        QTest::mouseClick(view->findChild<QWidget *>(QStringLiteral("show-images")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frame->imagesAllowed(), 20000);
        QCOMPARE(view->frame(), frame);
        QCOMPARE(frame->webView(), web); // the same web view, reloaded
        // One load with the images blocked and one with them allowed; a higher count would mean a
        // needless reload.
        QCOMPARE(frame->loads(), 2);
        // The bar may be deleted or just hidden. It is looked up anew at each poll, because a kept
        // pointer could dangle after deletion.
        QTRY_VERIFY(!view->findChild<QWidget *>(QStringLiteral("images-blocked"))
                    || !view->findChild<QWidget *>(QStringLiteral("images-blocked"))->isVisible());
        // Deleting the view also takes it out of the layout and the root's children, so the next
        // one has the window to itself.
        delete view;

        // Every opening starts without images; "Sempre mostrar de …" trusts the sender.
        view = show(window, *first, 1);
        waitShown(view);
        // The cast gives null both when the widget is missing and when it is not a button, so one
        // check covers both.
        auto *trust = qobject_cast<QAbstractButton *>(view->findChild<QWidget *>(QStringLiteral("trust-images")));
        QVERIFY(trust);
        QCOMPARE(trust->text(), QStringLiteral("Sempre mostrar de ") + first->from.first().email);
        QTest::mouseClick(trust, Qt::LeftButton);
        // Reads `frame()` again at each poll, so it holds whether trusting keeps the frame or
        // replaces it.
        QTRY_VERIFY_WITH_TIMEOUT(view->frame() && view->frame()->imagesAllowed(), 20000);
        delete view;

        view = show(window, *second, 1);
        waitShown(view);
        // Read from the message the view has loaded, not from the copy in `inbox`, which was
        // fetched before the sender was trusted.
        QVERIFY(view->cubit().state().message->imagesShown);
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("images-blocked")));
        QVERIFY(view->frame()->imagesAllowed());
        delete view;
    }

    void downloadLandsInDownloads()
    {
        // Image attachments are left out because clicking one opens the viewer, as the next test
        // shows.
        const std::optional<Message> withFile = find([](const Message &m) {
            return std::any_of(m.attachments.begin(), m.attachments.end(),
                               [](const Attachment &a) { return !a.isImage() && !a.isInline; });
        });
        QVERIFY(withFile);
        Attachment file;
        for (const Attachment &a : withFile->attachments) {
            if (!a.isImage() && !a.isInline)
                file = a;
        }
        // Fetched straight from the repository, so the saved file is compared with bytes that did
        // not pass through the view or the saver.
        const QByteArray expected = awaitTask(mail->attachment(kInbox, withFile->uid, file.index));
        QVERIFY(!expected.isEmpty());

        Window window(scope, Appearance::light, {1000, 800});
        MessageView *view = show(window, *withFile, 2);
        window.root.show();
        waitShown(view);
        // The object name carries the attachment's own index, not its place in the list: index 2
        // gives "attachment-2".
        QWidget *chip = view->findChild<QWidget *>(QStringLiteral("attachment-") + QString::number(file.index));
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        const QString path = QDir(downloads.path()).filePath(file.filename);
        // This wait also covers the download: the file is opened only after the snack bar has
        // named its path.
        QTRY_COMPARE_WITH_TIMEOUT(window.snackBars->message(), std::optional<QString>(QStringLiteral("Salvo em ") + path), 20000);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), expected);
    }

    void imageViewerWithKeys()
    {
        // The test takes the first two attachments as the images, and the "de 2" in the titles
        // needs exactly two of them, so the demo message has to be built that way.
        const std::optional<Message> photos = find([](const Message &m) {
            return std::count_if(m.attachments.begin(), m.attachments.end(),
                                 [](const Attachment &a) { return a.isImage() && !a.isInline; })
                   >= 2;
        });
        QVERIFY(photos);
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            Window window(scope, appearance, {1200, 800});
            MessageView *view = show(window, *photos, 1);
            window.root.show();
            waitShown(view);
            const Attachment first = photos->attachments.first();
            QTest::mouseClick(view->findChild<QWidget *>(QStringLiteral("attachment-") + QString::number(first.index)),
                              Qt::LeftButton);
            auto *viewer = window.root.findChild<AttachmentViewerPage *>();
            QVERIFY(viewer);
            // Waiting for the image to become visible covers fetching it; the title alone does not
            // tell that the picture is there.
            QTRY_VERIFY_WITH_TIMEOUT(viewer->findChild<QGraphicsView *>(QStringLiteral("viewer-image"))->isVisible(), 20000);
            QTest::qWait(300);
            auto *title = viewer->findChild<QLabel *>(QStringLiteral("viewer-title"));
            QCOMPARE(title->text(), first.filename + QStringLiteral("  (1 de 2)"));
            QTest::keyClick(viewer, Qt::Key_Right);
            QTRY_COMPARE(title->text(), photos->attachments.at(1).filename + QStringLiteral("  (2 de 2)"));
            // The second image has to arrive too, or the screenshot could catch the viewer before
            // it is shown.
            QTRY_VERIFY_WITH_TIMEOUT(viewer->findChild<QGraphicsView *>(QStringLiteral("viewer-image"))->isVisible(), 20000);
            QTest::qWait(300);
            shoot(&window.root, QStringLiteral("viewer-%1").arg(appearance == Appearance::dark ? "dark" : "light"));
            QTest::keyClick(viewer, Qt::Key_Left);
            QTRY_COMPARE(title->text(), first.filename + QStringLiteral("  (1 de 2)"));
            // Becomes null when the page is destroyed, so the check after Escape proves that the
            // viewer is deleted and not only hidden. The plain `viewer` pointer must not be used
            // after that.
            QPointer<AttachmentViewerPage> watch(viewer);
            QTest::keyClick(viewer, Qt::Key_Escape);
            QTRY_VERIFY(!watch);
            QVERIFY(view->isVisible());
        }
    }

    // What a screen reader gets of an HTML message: its text through the accessibility tree
    // (which the AT-SPI bridge serves), not an empty "document web" node.
    void htmlBodyReachesAssistiveTechnology()
    {
        const std::optional<Message> html = find([](const Message &m) { return !m.html.isEmpty(); });
        QVERIFY(html);
        // A word of the body long enough to be its own: not in the header around it.
        QString word;
        // Dropping the markup leaves only words a reader would see. This pattern has no Unicode
        // option, so accented letters split words too: "promoção" gives "promo" and "o". Such
        // pieces can still be found inside the full text.
        const QStringList words = QTextDocumentFragment::fromHtml(html->html).toPlainText().split(
            QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        for (const QString &candidate : words) {
            // Keeps the longest word, and the first of equals. Words from the subject are passed
            // over because the header shows them as well.
            if (candidate.size() > word.size() && !html->subject.contains(candidate))
                word = candidate;
        }
        // An HTML message with no usable text stops here, and a short word that could match by
        // chance is refused.
        QVERIFY(word.size() >= 6);

        Window window(scope, Appearance::light, {1000, 800});
        MessageView *view = show(window, *html, 1);
        window.root.show();
        waitShown(view);
        EmailFrame *frame = view->frame();
        QVERIFY(frame && frame->webView());
        // A screen reader starting: Qt's accessibility bridge tells whoever listens.
        QAccessible::setActive(true);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(frame->webView());
        QVERIFY(root);
        // The page's nodes may arrive after accessibility is switched on, so the tree is walked
        // again from the root at each poll. On failure the report names the missing word.
        QTRY_VERIFY2_WITH_TIMEOUT(accessibleText(root).contains(word), qPrintable(word), 20000);
    }

    void cleanupTestCase()
    {
        // Also runs when initTestCase was skipped or failed early, and then there may be no
        // mailbox.
        if (mailbox)
            mailbox->close();
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(MessageViewEngineTest)
#include "test_message_view_engine.moc"
