/*
 * Exercises the attachment picker from choice to result: file names are mapped to content types,
 * chosen paths are read into OutgoingAttachment values, and oversized or unreadable choices throw.
 * Tests either hand the picker a Chooser that answers with fixed paths, so no window opens, or
 * build it without one and drive the real QFileDialog from outside. In both cases pick() returns a
 * task, and awaitTask turns that task into a plain value or lets its exception through. The files
 * live in one temporary directory that belongs to the test object and is shared by the test
 * functions.
 */
#include "support/await_task.h"
#include "core/failure.h"
#include "features/compose/data/repositories/attachment_picker_impl.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::test::awaitTask;

namespace {

// The coroutine reads paths through the closure, not from its own frame, so the closure has to
// live until the task ends. The tests therefore keep the picker as a local across the await.
AttachmentPickerImpl::Chooser choosing(QStringList paths)
{
    return [paths]() -> QCoro::Task<QStringList> { co_return paths; };
}

QFileDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The visibility check skips a dialog that is already closed but not yet deleted, so a
        // null result means that no dialog is showing.
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class AttachmentPickerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Returns the full path, or an empty string if the file can't be opened. WriteOnly truncates,
    // so a name used again by a later test or data row starts from zero bytes. The QFile closes on
    // return, which flushes the bytes before the caller uses the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void contentType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        const QList<std::pair<QString, QString>> table = {
            {"pdf", "application/pdf"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
            {"gif", "image/gif"}, {"webp", "image/webp"}, {"heic", "image/heic"}, {"txt", "text/plain"},
            {"csv", "text/csv"}, {"html", "text/html"}, {"htm", "text/html"}, {"zip", "application/zip"},
            {"doc", "application/msword"},
            {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
            {"xls", "application/vnd.ms-excel"},
            {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"ppt", "application/vnd.ms-powerpoint"},
            {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
            {"xml", "application/xml"}, {"json", "application/json"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
        };
        for (const auto &[extension, type] : table)
            QTest::newRow(qPrintable(extension)) << "arquivo." + extension << type;
        QTest::newRow("upper case") << "FOTO.JPG" << "image/jpeg";
        QTest::newRow("mixed case") << "Planilha.XlSx"
                                    << "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        // Nothing follows the dot, so the extension is empty and the generic type applies, as it
        // does for a name with no dot.
        QTest::newRow("ends with a dot") << "nota." << "application/octet-stream";
        QTest::newRow("no dot") << "LEIAME" << "application/octet-stream";
        // Only the text after the last dot counts: "gz" is looked up here, not "tar.gz".
        QTest::newRow("last extension only, unknown") << "backup.tar.gz" << "application/octet-stream";
        QTest::newRow("last extension only, known") << "contrato.backup.pdf" << "application/pdf";
        // A leading dot is treated like any other, so ".json" has the extension "json" and an
        // empty base name.
        QTest::newRow("hidden file is its extension") << ".json" << "application/json";
        QTest::newRow("hidden file, unknown") << ".bashrc" << "application/octet-stream";
        QTest::newRow("unknown") << "a.exe" << "application/octet-stream";
    }
    void contentType()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(AttachmentPicker::contentTypeFor(name), type);
    }

    void readsChosenFilesInOrder()
    {
        // The explicit length of 6 keeps the zero byte and the one after it; without it the array
        // would end at "%PDF", 4 bytes. The capital extension also passes through the type lookup
        // while the file name keeps its case.
        const QString b = write("b.PDF", QByteArray("%PDF\x00\x01", 6));
        const QString a = write("a", "");
        // Given as b, then a, so a picker that sorted its paths would fail.
        AttachmentPickerImpl picker(choosing({b, a}));
        const QList<OutgoingAttachment> picked = awaitTask(picker.pick());
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(0).filename, QStringLiteral("b.PDF"));
        QCOMPARE(picked.at(0).contentType, QStringLiteral("application/pdf"));
        // Bytes are compared on their own because equality of OutgoingAttachment looks only at
        // their length.
        QCOMPARE(picked.at(0).bytes, QByteArray("%PDF\x00\x01", 6));
        QCOMPARE(picked.at(1), (OutgoingAttachment{"a", "application/octet-stream", ""}));
    }

    void cancelGivesNothing()
    {
        // An empty list is how a chooser reports a cancelled choice.
        AttachmentPickerImpl picker(choosing({}));
        QVERIFY(awaitTask(picker.pick()).isEmpty());
    }

    void choiceOverTheRoomIsRefusedUnread_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("refused");
        QTest::newRow("too large together") << qint64(64) * 1024 * 1024 << true;
        // The two files add up to 80 * 1024 * 1024 + 2 = 83886082 bytes, the 2 being "ok". A total
        // equal to the room is accepted; only a larger one is refused.
        QTest::newRow("exactly the room") << qint64(80) * 1024 * 1024 + 2 << false;
    }

    void choiceOverTheRoomIsRefusedUnread()
    {
        QFETCH(qint64, room);
        QFETCH(bool, refused);
        // 80 MB that take no disk: a sparse file, as large as it says only when read.
        const QString big = write("grande.iso", "");
        QFile file(big);
        QVERIFY(file.resize(qint64(80) * 1024 * 1024));
        const QString small = write("ok.txt", "ok");
        AttachmentPickerImpl picker(choosing({small, big}));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(AttachmentsTooLarge, awaitTask(picker.pick(room)));
        } else {
            const QList<OutgoingAttachment> picked = awaitTask(picker.pick(room));
            QCOMPARE(picked.size(), 2);
            QCOMPARE(picked.at(1).bytes.size(), qint64(80) * 1024 * 1024);
        }
    }

    void unreadableFileFailsTheWholeChoice()
    {
        const QString good = write("ok.txt", "ok");
        // The second path was never created. The readable file before it must not come back as a
        // partial result.
        AttachmentPickerImpl picker(choosing({good, dir.filePath("sumiu.txt")}));
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(picker.pick()));
        // A folder exists but can't be read as a file, so it fails in the same way as a missing
        // path.
        AttachmentPickerImpl folderPicker(choosing({dir.path()}));
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(folderPicker.pick()));
    }

    void systemDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancelled") << false;
        QTest::newRow("chosen") << true;
    }
    void systemDialog()
    {
        QFETCH(bool, accept);
        const QString path = write("escolhido.csv", "a;b");
        AttachmentPickerImpl picker; // the real dialog
        // A QCoro task starts running at once, but the dialog needs the event loop, which
        // QTRY_VERIFY keeps turning until it shows. The task is held here so that it can be
        // awaited after the dialog has been answered.
        QCoro::Task<QList<OutgoingAttachment>> picking = picker.pick();
        QTRY_VERIFY(openDialog());
        QFileDialog *dialog = openDialog();
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dialog->nameFilters().isEmpty() || dialog->nameFilters() == QStringList{"All Files (*)"});
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(QStringLiteral("escolhido.csv"));
            // accept() is protected in QFileDialog but public in QDialog. The call through the
            // base compiles and, being virtual, still runs the QFileDialog version.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        const QList<OutgoingAttachment> picked = awaitTask(std::move(picking));
        if (accept)
            QCOMPARE(picked, (QList<OutgoingAttachment>{{"escolhido.csv", "text/csv", "a;b"}}));
        else
            QVERIFY(picked.isEmpty());
        // Waits instead of checking once, as the dialog may go away only on a later turn of the
        // event loop.
        QTRY_VERIFY(!openDialog());
    }

    // The dialog vanishes with neither accept() nor reject(). The pending task must still finish,
    // with an empty list like a cancel, or whoever awaits it would hang.
    void dialogDestroyedUnderneath()
    {
        AttachmentPickerImpl picker;
        QCoro::Task<QList<OutgoingAttachment>> picking = picker.pick();
        QTRY_VERIFY(openDialog());
        delete openDialog();
        QVERIFY(awaitTask(std::move(picking)).isEmpty());
    }
};

QTEST_MAIN(AttachmentPickerTest)
#include "test_attachment_picker.moc"
