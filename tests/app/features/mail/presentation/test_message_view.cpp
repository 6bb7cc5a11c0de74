// The message view over an in-memory mailbox, on the offscreen platform (so HTML is drawn by
// the rich-text fallback): what it shows for a message, its actions, images bar, downloads,
// links and replies.
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "core/service_registry.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/popup_menu.h"
#include "core/views/avatar.h"
#include "core/views/snack_bar_host.h"
#include "features/compose/domain/entities/draft.h"
#include "features/mail/data/repositories/file_saver_impl.h"
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "features/mail/presentation/pages/attachment_viewer_page.h"
#include "features/mail/presentation/pages/message_page.h"
#include "features/mail/presentation/views/attachment_chip.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"
#include "features/mail/presentation/views/message_view.h"
#include "support/await_task.h"

#include <QDesktopServices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// The message most tests start from. Its uid 7 is the one Fixture::open() and row(7) use. One
// recipient has a name and the others only an address, so both ways of writing a person are
// covered.
Message sample()
{
    Message message;
    message.uid = 7;
    message.folder = QStringLiteral("INBOX");
    message.subject = QStringLiteral("Reunião de sexta");
    message.from = {Address{QStringLiteral("Ana Souza"), QStringLiteral("ana@exemplo.com.br")}};
    message.to = {Address{QStringLiteral("Joana Prado"), QStringLiteral("joana@exemplo.com.br")},
                  Address{QString(), QStringLiteral("bia@exemplo.com.br")}};
    message.cc = {Address{QString(), QStringLiteral("caio@exemplo.com.br")}};
    message.date = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
    message.text = QStringLiteral("Olá! Vamos nos ver na sexta.");
    return message;
}

// Records what the system's opener would have opened, by scheme.
class Opener : public QObject
{
    Q_OBJECT
public:
    // Handlers are registered by slot name, so "open" has to remain an invokable slot that takes a
    // QUrl. While this object lives, QDesktopServices passes URLs of these schemes to it instead
    // of the desktop.
    explicit Opener(const QStringList &schemes)
        : m_schemes(schemes)
    {
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handler table belongs to the whole process; an entry left behind would point to a
    // destroyed object in later tests.
    ~Opener() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList m_schemes;
};

// A window with a snack bar host, the services and an in-memory mailbox.
struct Fixture
{
    // The scope keeps pointers to members and the lambdas capture this, so a fixture has to stay
    // where it was built. Tests change message, repository or scope first and then call open().
    Fixture()
    {
        // Saves into the temporary folder, so the real Downloads folder is not written to and the
        // files vanish with the fixture.
        services.registerFactory<FileSaver>([this] { return std::make_unique<FileSaverImpl>(downloads.path()); });
        window.resize(900, 700);
        snackBars = new SnackBarHost(&window);
        scope.app.services = &services;
        scope.repository = &repository;
        scope.snackBars = snackBars;
        scope.startCompose = [this](const Draft &draft) { drafts << draft; };
        // Reads the message member at each request, so a test can still change it after
        // construction. imagesShown follows the request's flag, which makes a reload with images
        // differ from the first load.
        repository.onMessage = [this](const FakeCall &call) {
            Message copy = message;
            copy.imagesShown = call.images;
            return copy;
        };
    }

    // Opens uid 7 of INBOX as a child of the window. Tests pass onClose to act as the reading pane
    // and onBack to get the list layout; with neither, the view has no way out of its own.
    MessageView *open(std::function<void()> onClose = {}, std::function<void()> onBack = {})
    {
        view = new MessageView(scope, QStringLiteral("INBOX"), 7, std::move(onClose), std::move(onBack), &window);
        view->resize(window.size());
        window.show();
        view->show();
        return view;
    }

    // Searches the whole window and returns the first match or nullptr, so it also reaches pages
    // inside a navigator. With two views open, search from the wanted view instead.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return window.findChild<T *>(name);
    }

    Message message = sample();
    // Members are destroyed in reverse order, so the window, with the views and snack bars it
    // owns, goes before the downloads folder, the services and this repository that they use. Keep
    // window declared after them.
    FakeMailRepository repository;
    ServiceRegistry services;
    QTemporaryDir downloads;
    QWidget window;
    SnackBarHost *snackBars;
    MailboxScope scope;
    MessageView *view = nullptr;
    QList<Draft> drafts;
};

// A missing widget, or one that is not a label, gives an empty string. A comparison with an empty
// text therefore passes both for an absent label and for a blank one.
QString textOf(const QWidget *widget)
{
    const auto *label = qobject_cast<const QLabel *>(widget);
    return label ? label->text() : QString();
}

} // namespace

// Widgets are looked up by object name, and the fake repository's call log shows what the view
// requested. Loads finish through the event loop, so the first check after open() is a QTRY wait;
// once that widget exists, the rest of the loaded layout can be checked directly.
class MessageViewTest : public QObject
{
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email"); // empty: no sender at all
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second"); // empty: no address line
        QTest::addColumn<QString>("initial");
        QTest::newRow("named sender") << QStringLiteral("ana souza") << QStringLiteral("ana@exemplo.com.br")
                                      << QStringLiteral("ana souza") << QStringLiteral("ana@exemplo.com.br")
                                      << QStringLiteral("A");
        // With no name the address moves up to the first line, so the second line is left out
        // instead of repeating it.
        QTest::newRow("sender without name") << QString() << QStringLiteral("zeca@exemplo.com.br")
                                             << QStringLiteral("zeca@exemplo.com.br") << QString() << QStringLiteral("Z");
        QTest::newRow("no sender") << QString() << QString() << QStringLiteral("(sem remetente)") << QString()
                                   << QStringLiteral("?");
    }

    void header()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, initial);
        // Without an address there is nobody to trust: the trust button must be absent, while
        // showing the images once is still offered.
        const bool trust = !email.isEmpty();
        const QList<Address> from = trust ? QList<Address>{Address{name, email}} : QList<Address>{};
        Fixture f;
        f.message.from = from;
        // Any count above zero brings up the images bar, which the button checks below need.
        f.message.remoteImages = 3;
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("message-header")));
        QCOMPARE(textOf(f.find(QStringLiteral("message-subject"))), QStringLiteral("Reunião de sexta"));
        QCOMPARE(textOf(f.find(QStringLiteral("message-sender"))), first);
        // Checks that the address line exists exactly when the row expects one; a blank label
        // would not do.
        QCOMPARE(f.find(QStringLiteral("message-sender-address")) != nullptr, !second.isEmpty());
        if (!second.isEmpty())
            QCOMPARE(textOf(f.find(QStringLiteral("message-sender-address"))), second);
        // The initial is upper case even for a lower-case name: "ana souza" gives "A" and "zeca@…"
        // gives "Z".
        QCOMPARE(f.find<Avatar>(QStringLiteral("message-avatar"))->initial(), initial);
        // Joana is shown by name and the second recipient, who has none, by address.
        QCOMPARE(textOf(f.find(QStringLiteral("message-to"))),
                 QStringLiteral("Para: Joana Prado, bia@exemplo.com.br"));
        QCOMPARE(textOf(f.find(QStringLiteral("message-cc"))), QStringLiteral("Cc: caio@exemplo.com.br"));
        QVERIFY(!textOf(f.find(QStringLiteral("message-date"))).isEmpty());
        QVERIFY(f.find(QStringLiteral("show-images")));
        QCOMPARE(f.find(QStringLiteral("trust-images")) != nullptr, trust);
        // Reply buttons are in the header whatever the layout.
        for (const char *name : {"reply", "reply-all", "forward"})
            QVERIFY(f.find<IconButton>(QLatin1String(name)));
    }

    void imagesBar_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("sentence"); // empty: no bar
        // The singular changes the noun and both words after it, so one and two have separate
        // rows.
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 imagem externa bloqueada para proteger sua privacidade.");
        QTest::newRow("two") << qint64(2) << QStringLiteral("2 imagens externas bloqueadas para proteger sua privacidade.");
        QTest::newRow("none") << qint64(0) << QString();
    }

    void imagesBar()
    {
        QFETCH(qint64, count);
        QFETCH(QString, sentence);
        Fixture f;
        f.message.remoteImages = count;
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("message-header")));
        // For zero images this compares an empty text, which textOf() also returns when the bar
        // was not built.
        QCOMPARE(textOf(f.find(QStringLiteral("images-blocked-text"))), sentence);
        if (sentence.isEmpty())
            return;
        // "Mostrar imagens" fetches the same message with images; the bar goes with them.
        QTest::mouseClick(f.find(QStringLiteral("show-images")), Qt::LeftButton);
        // The first request came from opening the view, the second from the click.
        QTRY_COMPARE(f.repository.callsTo(QStringLiteral("message")).size(), 2);
        QVERIFY(f.repository.callsTo(QStringLiteral("message")).last().images);
        // Either removing or hiding the bar is accepted. The second copy still has the same
        // remoteImages count, so it is imagesShown that makes the bar go.
        QTRY_VERIFY(!f.find(QStringLiteral("images-blocked")) || !f.find(QStringLiteral("images-blocked"))->isVisible());
    }

    void trustSenderReloadsWithImages()
    {
        Fixture f;
        f.message.remoteImages = 2;
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("trust-images")));
        QCOMPARE(qobject_cast<QAbstractButton *>(f.find(QStringLiteral("trust-images")))->text(),
                 QStringLiteral("Sempre mostrar de ana@exemplo.com.br"));
        QTest::mouseClick(f.find(QStringLiteral("trust-images")), Qt::LeftButton);
        QTRY_COMPARE(f.repository.callsTo(QStringLiteral("message")).size(), 2);
        // value(0) yields a default call when the list is empty, so a missing request fails the
        // comparison instead of reading out of range.
        QCOMPARE(f.repository.callsTo(QStringLiteral("trustImages")).value(0).sender, QStringLiteral("ana@exemplo.com.br"));
        QVERIFY(f.repository.callsTo(QStringLiteral("message")).last().images);

        // A refusal keeps the message and says why.
        f.repository.onChange = [](const FakeCall &) { throw Failure(QStringLiteral("Sem conexão")); };
        f.message.remoteImages = 2;
        // The first view is still in the window, so the lookups below start from this one.
        auto *again = new MessageView(f.scope, QStringLiteral("INBOX"), 7, {}, {}, &f.window);
        QTRY_VERIFY(again->findChild<QWidget *>(QStringLiteral("trust-images")));
        QTest::mouseClick(again->findChild<QWidget *>(QStringLiteral("trust-images")), Qt::LeftButton);
        QTRY_COMPARE(f.snackBars->message(), std::optional<QString>(QStringLiteral("Sem conexão")));
        QVERIFY(again->cubit().state().message);
    }

    void actionsFollowTheFolder_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("trashTip");
        // The buttons are listed in display order. An action that would leave the message where it
        // is drops out: no archive in the archive or all mail, no spam in junk. In the trash, the
        // trash button stays but its tip says the deletion is permanent.
        QTest::newRow("inbox") << int(FolderRole::inbox)
                               << QStringList{"view-archive", "view-trash", "view-spam", "view-unread"}
                               << label(MailAction::trash);
        QTest::newRow("trash") << int(FolderRole::trash)
                               << QStringList{"view-archive", "view-trash", "view-spam", "view-unread"}
                               << QStringLiteral("Excluir para sempre");
        QTest::newRow("junk") << int(FolderRole::junk) << QStringList{"view-archive", "view-trash", "view-unread"}
                              << label(MailAction::trash);
        QTest::newRow("archive") << int(FolderRole::archive) << QStringList{"view-trash", "view-spam", "view-unread"}
                                 << label(MailAction::trash);
        QTest::newRow("all mail") << int(FolderRole::all) << QStringList{"view-trash", "view-spam", "view-unread"}
                                  << label(MailAction::trash);
    }

    void actionsFollowTheFolder()
    {
        QFETCH(int, role);
        QFETCH(QStringList, buttons);
        QFETCH(QString, trashTip);
        Fixture f;
        // The role travels through the table as an int and becomes the enum again here. The same
        // folder is listed by the repository and opened in the mailbox, so the view takes its
        // actions from it.
        const Folder open = folder(QStringLiteral("Pasta"), static_cast<FolderRole>(role));
        f.repository.folderList = {open};
        MailboxCubit mailbox(f.repository, false);
        awaitTask(mailbox.openFolder(open));
        f.scope.mailbox = &mailbox;
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("message-actions")));
        QStringList shown;
        for (IconButton *button : f.find(QStringLiteral("message-actions"))->findChildren<IconButton *>())
            shown << button->objectName();
        // Compares the order as well as the set of buttons.
        QCOMPARE(shown, buttons);
        QCOMPARE(f.find<IconButton>(QStringLiteral("view-trash"))->toolTip(), trashTip);
        // No tab is open outside the tabbed inbox: nothing to move the sender to.
        QVERIFY(!f.find(QStringLiteral("move-to-tab")));
        // The mailbox is declared after the fixture and so is destroyed first; closing it here
        // happens while the repository still exists.
        mailbox.close();
    }

    void moveSenderToATab()
    {
        Fixture f;
        const Folder inbox = folder(QStringLiteral("INBOX"), FolderRole::inbox);
        f.repository.folderList = {inbox};
        // The page carries the tabs, and its single row has the uid that open() shows.
        f.repository.onMessages = [](const FakeCall &call) {
            PagedMessages page = FakeMailRepository::slice({row(7)}, call.page, call.pageSize);
            page.tabs = MailCategory::builtins();
            return page;
        };
        // The other tests pass false here. With true and the tabs in the page, the mailbox ends up
        // with a category, which the move button depends on.
        MailboxCubit mailbox(f.repository, true);
        awaitTask(mailbox.openFolder(inbox));
        QVERIFY(mailbox.state().category);
        f.scope.mailbox = &mailbox;
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("move-to-tab")));
        QCOMPARE(f.find(QStringLiteral("move-to-tab"))->toolTip(), QStringLiteral("Mover para aba"));
        QTest::mouseClick(f.find(QStringLiteral("move-to-tab")), Qt::LeftButton);
        auto *menu = f.view->findChild<PopupMenu *>(QStringLiteral("move-to-tab-menu"));
        QVERIFY(menu);
        QStringList labels;
        for (const PopupMenu::Entry &entry : menu->entries())
            labels << entry.label;
        // The first entry is a heading with the sender's address, and the tabs follow in the order
        // of the built-in categories.
        QCOMPARE(labels, (QStringList{QStringLiteral("Tudo de ana@exemplo.com.br vai para:"), QStringLiteral("Principal"),
                                      QStringLiteral("Promoções"), QStringLiteral("Social"), QStringLiteral("Atualizações")}));
        QVERIFY(!menu->entries().front().enabled);
        // Emits the menu's signal directly, so the test does not depend on clicking inside a
        // popup. The signal carries the id "social"; the notice shows the label "Social".
        emit menu->chosen(QStringLiteral("social"));
        QTRY_COMPARE(f.snackBars->message(),
                     std::optional<QString>(QStringLiteral("Mensagens de ana@exemplo.com.br agora vão para Social.")));
        const FakeCall call = f.repository.callsTo(QStringLiteral("moveSenderToCategory")).value(0);
        QCOMPARE(call.sender, QStringLiteral("ana@exemplo.com.br"));
        QCOMPARE(call.category->id, QStringLiteral("social"));
        mailbox.close();
    }

    void actionTakesTheMessageAway_data()
    {
        QTest::addColumn<bool>("withClose");
        // After an action the view either calls the onClose it was given or, on its own page, goes
        // back through the navigator.
        QTest::newRow("reading pane: closes") << true;
        QTest::newRow("own page: leaves it") << false;
    }

    void actionTakesTheMessageAway()
    {
        QFETCH(bool, withClose);
        Fixture f;
        const Folder inbox = folder(QStringLiteral("INBOX"), FolderRole::inbox);
        f.repository.folderList = {inbox};
        f.repository.lists[QStringLiteral("INBOX")] = {row(7)};
        MailboxCubit mailbox(f.repository, false);
        awaitTask(mailbox.openFolder(inbox));
        f.scope.mailbox = &mailbox;
        int closed = 0;
        if (withClose) {
            f.open([&] { ++closed; });
        } else {
            // open() is not used in this branch, so the window has to be shown here for the page
            // to be visible and clickable.
            f.window.show();
            auto *navigator = new Navigator(new QWidget, &f.window);
            navigator->resize(f.window.size());
            navigator->show();
            f.scope.navigator = navigator;
            // The plain root widget counts as depth 1 and the page makes it 2; a successful
            // archive must bring it back to 1.
            navigator->push(new MessagePage(f.scope, QStringLiteral("INBOX"), row(7)));
            QCOMPARE(navigator->depth(), 2);
        }
        QTRY_VERIFY(f.find(QStringLiteral("view-archive")));
        QTest::mouseClick(f.find(QStringLiteral("view-archive")), Qt::LeftButton);
        QTRY_COMPARE(f.repository.callsTo(QStringLiteral("applyAction")).size(), 1);
        const FakeCall call = f.repository.callsTo(QStringLiteral("applyAction")).first();
        QCOMPARE(call.uids, QList<qint64>{7});
        QCOMPARE(call.action, std::optional<MailAction>(MailAction::archive));
        // The text comes from the same done() rule the app uses, for one message.
        QTRY_COMPARE(f.snackBars->message(), std::optional<QString>(done(MailAction::archive, 1)));
        if (withClose)
            QTRY_COMPARE(closed, 1);
        else
            QTRY_COMPARE(f.window.findChild<Navigator *>()->depth(), 1);
        mailbox.close();
    }

    void downloadSavesAndOffersToOpen()
    {
        Fixture f;
        // The last field marks a part as inline: the logo is inline and the invoice is not. The
        // invoice's 2048 bytes are shown as "2 KB".
        f.message.attachments = {
            Attachment{0, QStringLiteral("logo.png"), QStringLiteral("image/png"), 10, true},
            Attachment{1, QStringLiteral("fatura.pdf"), QStringLiteral("application/pdf"), 2048, false},
        };
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("attachment-1")));
        // Inline parts are part of the body, not attachments to list.
        QVERIFY(!f.find(QStringLiteral("attachment-0")));
        auto *chip = f.find<AttachmentChip>(QStringLiteral("attachment-1"));
        QCOMPARE(chip->text(), QStringLiteral("fatura.pdf (2 KB)"));
        QCOMPARE(chip->toolTip(), QStringLiteral("Baixar"));

        // Keeps the fetch pending, so the chip can be observed while it is downloading.
        f.repository.hold = true;
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(f.repository.heldCount(), 1);
        QVERIFY(chip->isDownloading());
        // A second press while it runs starts nothing, and says so.
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(f.repository.callsTo(QStringLiteral("attachment")).size(), 1);
        QTRY_COMPARE(f.snackBars->message(), std::optional<QString>(QStringLiteral("Baixando fatura.pdf")));
        // Holding is switched off before the release, so the second download further down runs
        // through without waiting.
        f.repository.hold = false;
        f.repository.nextHeld()->release();

        const QString path = QDir(f.downloads.path()).filePath(QStringLiteral("fatura.pdf"));
        QTRY_COMPARE(f.snackBars->message(), std::optional<QString>(QStringLiteral("Salvo em ") + path));
        QVERIFY(!chip->isDownloading());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The fake's content ends in the attachment index, so these bytes prove that part 1 was
        // fetched and written.
        QCOMPARE(saved.readAll(), QByteArray("bytes-1"));

        // Created before the action is triggered, so the file URL is recorded and no desktop
        // program starts.
        Opener opener({QStringLiteral("file")});
        f.snackBars->triggerAction(); // "Abrir"
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path)});

        // The same download again is reported again.
        f.snackBars->dismiss();
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_VERIFY(f.snackBars->message().has_value());
        // Only the start is compared, because the first file is still in the folder and the second
        // may be saved under another name.
        QVERIFY(f.snackBars->message()->startsWith(QStringLiteral("Salvo em ")));
    }

    void downloadFailureIsReported()
    {
        Fixture f;
        f.message.attachments = {Attachment{2, QStringLiteral("a.zip"), QStringLiteral("application/zip"), 10, false}};
        // The explicit return type is needed: a lambda that only throws is deduced as void, which
        // does not fit the handler.
        f.repository.onAttachment = [](const FakeCall &) -> QByteArray { throw Failure(QStringLiteral("Anexo indisponível")); };
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("attachment-2")));
        QTest::mouseClick(f.find(QStringLiteral("attachment-2")), Qt::LeftButton);
        QTRY_COMPARE(f.snackBars->message(), std::optional<QString>(QStringLiteral("Anexo indisponível")));
    }

    void imageChipOpensTheViewer()
    {
        Fixture f;
        f.message.attachments = {
            Attachment{0, QStringLiteral("a.png"), QStringLiteral("image/png"), 10, false},
            Attachment{1, QStringLiteral("b.txt"), QStringLiteral("text/plain"), 10, false},
            Attachment{2, QStringLiteral("c.jpg"), QStringLiteral("image/jpeg"), 10, false},
        };
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("attachment-2")));
        // An image chip offers viewing, where the PDF chip in the download test offers
        // downloading.
        QCOMPARE(f.find(QStringLiteral("attachment-2"))->toolTip(), QStringLiteral("Ver imagem"));
        QTest::mouseClick(f.find(QStringLiteral("attachment-2")), Qt::LeftButton);
        auto *viewer = f.find<AttachmentViewerPage>(QStringLiteral("attachment-viewer"));
        QVERIFY(viewer);
        // Only the images, and the pressed one first shown.
        QCOMPARE(viewer->cubit().state().images.size(), 2);
        // This is a position among the images, not the attachment index. The list is a.png and
        // c.jpg, as b.txt is left out, so c.jpg, attachment 2, is at position 1.
        QCOMPARE(viewer->cubit().state().current, qint64(1));
        // Becomes null when the page is destroyed. The wait below also allows for a deletion that
        // is deferred to the event loop.
        QPointer<AttachmentViewerPage> watch(viewer);
        delete f.view; // the viewer reads through the view's repository: it goes with it
        QTRY_VERIFY(!watch);
    }

    void links_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened"); // what the system's handler gets, or empty
        QTest::newRow("https") << QStringLiteral("https://exemplo.com.br/x?y=1") << QStringLiteral("https://exemplo.com.br/x?y=1");
        QTest::newRow("http") << QStringLiteral("http://exemplo.com.br/") << QStringLiteral("http://exemplo.com.br/");
        QTest::newRow("mailto") << QStringLiteral("mailto:ana@exemplo.com.br") << QStringLiteral("mailto:ana@exemplo.com.br");
        // Recipients, subject and body pass through with their percent-encoding unchanged.
        QTest::newRow("mailto with every field kept")
            << QStringLiteral("mailto:ana@x.com?cc=bia@y.com&bcc=caio@z.com&subject=Oi&body=Ol%C3%A1")
            << QStringLiteral("mailto:ana@x.com?cc=bia@y.com&bcc=caio@z.com&subject=Oi&body=Ol%C3%A1");
        // Four fields go in and one comes out: attach, which could make a mail program add a local
        // file, From and X-Y are dropped, and subject stays.
        QTest::newRow("mailto loses attach and other headers")
            << QStringLiteral("mailto:ana@x.com?attach=%2Fhome%2Fana%2F.ssh%2Fid_rsa&From=eu@x.com&subject=Oi&X-Y=z")
            << QStringLiteral("mailto:ana@x.com?subject=Oi");
        QTest::newRow("ftp") << QStringLiteral("ftp://exemplo.com.br/arquivo") << QString();
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        // This row and the next two have no scheme, so there is no handler to give them to.
        QTest::newRow("relative") << QStringLiteral("pagina.html") << QString();
        QTest::newRow("anchor") << QStringLiteral("#topo") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void links()
    {
        QFETCH(QString, target);
        QFETCH(QString, opened);
        // The refused schemes are registered too, so one that was opened by mistake would be
        // counted here instead of starting a program.
        Opener opener({"http", "https", "mailto", "ftp", "javascript", "file"});
        QVERIFY(MessageView::openLink(target)); // always handled: the body never navigates
        QCOMPARE(opener.opened.size(), opened.isEmpty() ? 0 : 1);
        // Strict parsing keeps QUrl from repairing the expected text, so the comparison is with
        // the URL exactly as the table writes it.
        if (!opened.isEmpty())
            QCOMPARE(opener.opened.first(), QUrl(opened, QUrl::StrictMode));
    }

    void listLayoutBodies_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // the plain text shown, or empty for rich text
        QTest::newRow("plain text") << QString() << QStringLiteral("Olá!") << QStringLiteral("Olá!");
        // A placeholder takes the place of the body when both html and text are empty.
        QTest::newRow("no text at all") << QString() << QString() << QStringLiteral("(mensagem sem texto)");
        // With both parts present the html is shown; the text is only the alternative.
        QTest::newRow("html on paper") << QStringLiteral("<p>Olá <b>mundo</b></p>") << QStringLiteral("Olá mundo")
                                       << QString();
    }

    void listLayoutBodies()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Fixture f;
        f.message.html = html;
        f.message.text = text;
        const Folder inbox = folder(QStringLiteral("INBOX"), FolderRole::inbox);
        f.repository.folderList = {inbox};
        MailboxCubit mailbox(f.repository, false);
        awaitTask(mailbox.openFolder(inbox));
        f.scope.mailbox = &mailbox;
        // An onBack, even one that does nothing, is what asks for the list layout here.
        f.open({}, [] {});
        QTRY_VERIFY(f.find(QStringLiteral("message-body-list")));
        // A short message leaves room below it; the row of actions keeps its own height.
        QTRY_VERIFY(f.find(QStringLiteral("message-actions")));
        // Equal heights show that the spare space went below the body and did not stretch the top
        // row.
        QCOMPARE(f.find(QStringLiteral("message-top-row"))->height(), f.find(QStringLiteral("message-actions"))->height());
        if (shown.isEmpty()) {
            auto *rich = f.find<EmailRichText>(QStringLiteral("email-rich-text"));
            QVERIFY(rich);
            // Trimmed because a rich text document may add white space around the paragraph.
            QCOMPARE(rich->toPlainText().trimmed(), QStringLiteral("Olá mundo"));
            // The rich text has to sit directly on the paper widget, not just somewhere inside it.
            QVERIFY(qobject_cast<EmailPaper *>(rich->parentWidget()));
        } else {
            QCOMPARE(textOf(f.find(QStringLiteral("message-text"))), shown);
        }
        // The list layout ends with the three compose buttons.
        QTest::mouseClick(f.find(QStringLiteral("bottom-reply-all")), Qt::LeftButton);
        // The fixture's startCompose appends each draft during the click, so no wait is needed.
        QCOMPARE(f.drafts.size(), 1);
        QCOMPARE(f.drafts.first().mode, ComposeMode::replyAll);
        QCOMPARE(f.drafts.first().subject, QStringLiteral("Re: Reunião de sexta"));
        // The header's forward button works in this layout too, next to the row at the bottom. Its
        // draft is the second one, hence last() below.
        QTest::mouseClick(f.find(QStringLiteral("forward")), Qt::LeftButton);
        QCOMPARE(f.drafts.last().mode, ComposeMode::forward);
        mailbox.close();
    }

    void composeWithoutLauncherDoesNothing()
    {
        Fixture f;
        // Calling an empty std::function throws std::bad_function_call, so the view has to test it
        // before use. It is cleared before open() because the view gets the scope when it is
        // built.
        f.scope.startCompose = {};
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("reply")));
        QTest::mouseClick(f.find(QStringLiteral("reply")), Qt::LeftButton);
        QVERIFY(f.drafts.isEmpty());
    }

    void loadFailureOffersRetry()
    {
        Fixture f;
        int failures = 1;
        // The first call finds failures at 1, lowers it to 0 and throws; the retry finds 0 and
        // gets the message. Both locals are captured by reference and so must outlive the
        // requests.
        f.repository.onMessage = [&](const FakeCall &call) {
            if (failures-- > 0)
                throw Failure(QStringLiteral("Servidor indisponível"));
            Message copy = f.message;
            copy.uid = call.uid;
            return copy;
        };
        f.open();
        QTRY_VERIFY(f.find(QStringLiteral("message-error")));
        QCOMPARE(textOf(f.find(QStringLiteral("message-error"))), QStringLiteral("Servidor indisponível"));
        QTest::mouseClick(f.find(QStringLiteral("message-retry")), Qt::LeftButton);
        QTRY_VERIFY(f.find(QStringLiteral("message-header")));
        // One failed load and one retry; the view does not try again by itself.
        QCOMPARE(f.repository.callsTo(QStringLiteral("message")).size(), 2);
    }

    void pageTitleIsTheRowsSubject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::newRow("subject") << QStringLiteral("Fatura") << QStringLiteral("Fatura");
        // A row without a subject gets a placeholder, so the title is not blank.
        QTest::newRow("empty") << QString() << QStringLiteral("(sem assunto)");
    }

    void pageTitleIsTheRowsSubject()
    {
        QFETCH(QString, subject);
        QFETCH(QString, title);
        Fixture f;
        // With the answer held back, the title can only come from the row's summary.
        f.repository.hold = true; // still loading
        MessageSummary summary = row(7);
        summary.subject = subject;
        // Built on the stack after the fixture, so the page is destroyed before the repository
        // that still holds its request.
        MessagePage page(f.scope, QStringLiteral("INBOX"), summary);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("message-page-title"))->text(), title);
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("message-loading")));
        // The page starts loading when it is built, without being shown, and takes the uid from
        // the row.
        QCOMPARE(f.repository.callsTo(QStringLiteral("message")).value(0).uid, qint64(7));
    }
};

// These tests create widgets, so they need the full application object and not the GUI-less one.
// The moc include serves both Opener and the test class, which are defined in this source file.
QTEST_MAIN(MessageViewTest)
#include "test_message_view.moc"
