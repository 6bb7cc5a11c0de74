// The image viewer over a window: title, arrows, keys, failures with retry, undecodable bytes
// and download, against an in-memory mailbox.
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "core/views/label.h"
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"
#include "features/mail/presentation/pages/attachment_viewer_page.h"

#include <QBuffer>
#include <QGraphicsView>
#include <QImage>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

QByteArray png(int width, int height)
{
    // A new QImage has uninitialised pixels, so the fill below is what gives it defined content.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Indexes start at 10 while names count from 1: position 1 is index 11 and "foto2.png".
QList<Attachment> images(int count)
{
    QList<Attachment> list;
    for (int i = 0; i < count; ++i)
        list << Attachment{qint64(10 + i), QStringLiteral("foto%1.png").arg(i + 1), QStringLiteral("image/png"), 100, false};
    return list;
}

struct Fixture
{
    // The window is really shown, because isVisible() on the page's widgets is true only when all
    // their ancestors are visible too.
    Fixture()
    {
        window.resize(1000, 700);
        window.show();
        // By default each attachment is a PNG that decodes. Tests that need failures or bad bytes
        // replace this handler before open(), as opening starts the fetches.
        repository.onAttachment = [](const FakeCall &) { return png(320, 200); };
    }

    // Opens the viewer from a child widget at position `first`, which must lie within 0 to count -
    // 1 because at() doesn't accept anything else. A download only notes the file name in
    // `downloads`.
    AttachmentViewerPage *open(int count, int first)
    {
        const QList<Attachment> list = images(count);
        return AttachmentViewerPage::open(&anchor(), QStringLiteral("INBOX"), list,
                                          [this](const Attachment &a) { downloads << a.filename; }, repository,
                                          list.at(first), 7);
    }
    QWidget &anchor()
    {
        // Made once and owned by the window. It needs its own show(), since a child added to a
        // window already on screen stays hidden.
        if (!child) {
            child = new QWidget(&window);
            child->show();
        }
        return *child;
    }
    QString title(AttachmentViewerPage *page) const
    {
        return page->findChild<QLabel *>(QStringLiteral("viewer-title"))->text();
    }
    QList<qint64> fetched() const
    {
        QList<qint64> indexes;
        for (const FakeCall &call : repository.callsTo(QStringLiteral("attachment")))
            indexes << call.index;
        return indexes;
    }
    // A widget that is missing and one that is hidden both give false, so a negated check passes
    // in either case.
    static bool shows(AttachmentViewerPage *page, const char *name)
    {
        auto *widget = page->findChild<QWidget *>(QLatin1String(name));
        return widget && widget->isVisible();
    }

    // Declared before the window because members are destroyed in reverse order: the window takes
    // its child page with it while the repository still exists.
    FakeMailRepository repository;
    QWidget window;
    QWidget *child = nullptr;
    QStringList downloads;
};

} // namespace

class AttachmentViewerPageTest : public QObject
{
    Q_OBJECT

private slots:
    void oneImage()
    {
        Fixture f;
        auto *page = f.open(1, 0);
        // Over the whole window, whatever widget opened it.
        QCOMPARE(page->parentWidget(), &f.window);
        QCOMPARE(page->geometry(), f.window.rect());
        // Fetching is asynchronous, so this keeps the event loop running until the image appears
        // or the time runs out. The plain comparisons after it rely on that.
        QTRY_VERIFY(Fixture::shows(page, "viewer-image"));
        // With a single image the title is the bare name, without the "(1 de 1)" counter.
        QCOMPARE(f.title(page), QStringLiteral("foto1.png"));
        QVERIFY(!Fixture::shows(page, "viewer-previous"));
        QVERIFY(!Fixture::shows(page, "viewer-next"));
        QCOMPARE(page->findChild<QGraphicsView *>(QStringLiteral("viewer-image"))->accessibleName(),
                 QStringLiteral("foto1.png"));
    }

    void arrowsAndKeys()
    {
        Fixture f;
        auto *page = f.open(4, 1);
        QTRY_VERIFY(Fixture::shows(page, "viewer-image"));
        QCOMPARE(f.title(page), QStringLiteral("foto2.png  (2 de 4)"));
        // The shown image and the next one are fetched; not the one before.
        QCOMPARE(f.fetched(), (QList<qint64>{11, 12}));
        QVERIFY(Fixture::shows(page, "viewer-previous"));
        QVERIFY(Fixture::shows(page, "viewer-next"));

        QTest::keyClick(page, Qt::Key_Left);
        QTRY_COMPARE(f.title(page), QStringLiteral("foto1.png  (1 de 4)"));
        // Position 0 needs 10 and 11, and 11 is already there, so only 10 is added.
        QCOMPARE(f.fetched(), (QList<qint64>{11, 12, 10}));
        QVERIFY(!Fixture::shows(page, "viewer-previous"));

        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("viewer-next")), Qt::LeftButton);
        QTRY_COMPARE(f.title(page), QStringLiteral("foto2.png  (2 de 4)"));
        // The click may have left the focus on the button, so the page takes it back before the
        // keys that follow.
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Right);
        // Two key presses with no wait between them go from position 1 to 3, so a move must not
        // depend on the previous image having loaded.
        QTest::keyClick(page, Qt::Key_Right);
        QTRY_COMPARE(f.title(page), QStringLiteral("foto4.png  (4 de 4)"));
        QVERIFY(!Fixture::shows(page, "viewer-next"));
        QTest::keyClick(page, Qt::Key_Right); // the last one: nothing further
        QCOMPARE(page->cubit().state().current, 3);

        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("viewer-download")), Qt::LeftButton);
        QCOMPARE(f.downloads, QStringList{QStringLiteral("foto4.png")});

        // Clears itself when the page is deleted, which is how the test sees that Escape destroys
        // the page and doesn't just hide it. The raw `page` must not be used after that.
        QPointer<AttachmentViewerPage> watch(page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_VERIFY(!watch);
        QVERIFY(f.child->isVisible()); // what was below is as it was
    }

    void backToALoadedImageAfterAnotherFailed()
    {
        Fixture f;
        f.repository.onAttachment = [](const FakeCall &call) -> QByteArray {
            // Index 11 is the second image, already fetched ahead while the first one shows. Its
            // error may be recorded early but must not appear until the user moves there.
            if (call.index == 11)
                throw Failure(QStringLiteral("Anexo indisponível"));
            return png(40, 40);
        };
        auto *page = f.open(2, 0);
        QTRY_VERIFY(Fixture::shows(page, "viewer-image"));
        QTest::keyClick(page, Qt::Key_Right);
        QTRY_VERIFY(Fixture::shows(page, "viewer-error"));
        // The first one is still there: its image shows, not the other's error.
        QTest::keyClick(page, Qt::Key_Left);
        QTRY_VERIFY(Fixture::shows(page, "viewer-image"));
        QVERIFY(!Fixture::shows(page, "viewer-error"));
    }

    void failureThenRetry()
    {
        Fixture f;
        int failures = 1;
        f.repository.onAttachment = [&](const FakeCall &call) -> QByteArray {
            // The index is tested first, so fetching 11 doesn't use up the failure. The first call
            // for 10 sees 1 > 0 and throws; the retry sees 0 > 0, which is false, and gets an
            // image.
            if (call.index == 10 && failures-- > 0)
                throw Failure(QStringLiteral("Anexo indisponível"));
            return png(40, 40);
        };
        auto *page = f.open(2, 0);
        QTRY_VERIFY(Fixture::shows(page, "viewer-error"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("viewer-error"))->text(), QStringLiteral("Anexo indisponível"));
        // Moving away and back does not fetch it again.
        QTest::keyClick(page, Qt::Key_Right);
        QTest::keyClick(page, Qt::Key_Left);
        QTRY_VERIFY(Fixture::shows(page, "viewer-error"));
        // The moves go 0, 1, 0. Index 11 had already been fetched and 10 had failed, so neither is
        // asked for again.
        QCOMPARE(f.fetched(), (QList<qint64>{10, 11}));
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("viewer-retry")), Qt::LeftButton);
        QTRY_VERIFY(Fixture::shows(page, "viewer-image"));
        // Only the failed image is fetched again; its neighbour's bytes are kept.
        QCOMPARE(f.fetched(), (QList<qint64>{10, 11, 10}));
    }

    void undecodableBytes()
    {
        Fixture f;
        // The fetch succeeds and only the decoding fails, which has its own widget and text, apart
        // from the error with a retry.
        f.repository.onAttachment = [](const FakeCall &) { return QByteArray("isto não é uma imagem"); };
        auto *page = f.open(1, 0);
        QTRY_VERIFY(Fixture::shows(page, "viewer-undecodable"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("viewer-undecodable"))->text(),
                 QStringLiteral("Não foi possível mostrar esta imagem. Use Baixar para abrir em outro app."));
        // Download has to work even when the viewer can't draw the bytes, as the message above
        // points the user to it.
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("viewer-download")), Qt::LeftButton);
        QCOMPARE(f.downloads, QStringList{QStringLiteral("foto1.png")});
    }
};

QTEST_MAIN(AttachmentViewerPageTest)
#include "test_attachment_viewer_page.moc"
