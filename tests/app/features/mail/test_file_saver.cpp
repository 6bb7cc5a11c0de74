/*
 * Checks how attachments are written to disk, using a real temporary folder that is replaced
 * before every test. Each test builds a saver on a folder, waits for save() through awaitTask,
 * then compares the returned path and the bytes found there. Together they pin down the naming on
 * clashes, that existing files stay untouched, that folders are created, and the form a failure
 * takes.
 */
#include "support/await_task.h"
#include "core/failure.h"
#include "features/mail/data/repositories/file_saver_impl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::test::awaitTask;

namespace {

// The fallback text keeps a file that cannot be opened from passing for an empty one in a
// comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class FileSaverTest : public QObject
{
    Q_OBJECT

private:
    // Assigning a new one in init() destroys the previous QTemporaryDir, which removes its folder,
    // so no data row sees another row's files.
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void names_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QStringList>("expected"); // first name, then the names on clashes
        QTest::newRow("plain") << "relatorio.pdf"
                               << QStringList{"relatorio.pdf", "relatorio (1).pdf", "relatorio (2).pdf"};
        // The counter goes before the last dot only, so "arquivo.tar.gz" splits into "arquivo.tar"
        // and ".gz".
        QTest::newRow("several dots") << "arquivo.tar.gz" << QStringList{"arquivo.tar.gz", "arquivo.tar (1).gz"};
        // A dot in first place does not start an extension; otherwise the clash would be named "
        // (1).config".
        QTest::newRow("leading dot only") << ".config" << QStringList{".config", ".config (1)"};
        QTest::newRow("no extension") << "LEIAME" << QStringList{"LEIAME", "LEIAME (1)"};
        QTest::newRow("ends with a dot") << "nota." << QStringList{"nota.", "nota (1)."};
        // Each of the three separators turns into one underscore, while the leading dots stay.
        QTest::newRow("slash, backslash and colon")
            << "../a/b\\c:d.txt" << QStringList{".._a_b_c_d.txt", ".._a_b_c_d (1).txt"};
        // ".." names the parent folder, which exists: the name moves on, never out of the folder.
        QTest::newRow("dot-dot alone") << ".." << QStringList{". (1).", ". (2)."};
        // Placeholder-like text in the name must reach the disk as typed.
        QTest::newRow("percent markers") << "%1 nota %2.txt"
                                         << QStringList{"%1 nota %2.txt", "%1 nota %2 (1).txt"};
        QTest::newRow("percent marker extension") << "dados.%1" << QStringList{"dados.%1", "dados (1).%1"};
        QTest::newRow("non-ASCII") << "Relatório ção.pdf"
                                   << QStringList{"Relatório ção.pdf", "Relatório ção (1).pdf"};
    }
    // Saves under the same name once per expected entry, so save number i must land on
    // expected[i]. The bytes begin with i, which ties each file to its own save.
    void names()
    {
        QFETCH(QString, filename);
        QFETCH(QStringList, expected);
        FileSaverImpl saver(dir->path());
        for (int i = 0; i < expected.size(); ++i) {
            const QByteArray bytes = QByteArray::number(i) + " conteúdo";
            const QString path = awaitTask(saver.save(filename, bytes));
            QCOMPARE(path, QDir(dir->path()).absoluteFilePath(expected.at(i)));
            QCOMPARE(contentOf(path), bytes);
        }
        // Nothing was overwritten and nothing landed in another folder.
        QStringList entries = QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Hidden entries are listed too, as names such as ".config" would otherwise be left out of
        // the count.
        QCOMPARE(entries.size(), expected.size());
        QCOMPARE(contentOf(QDir(dir->path()).absoluteFilePath(expected.last())),
                 QByteArray::number(expected.size() - 1) + " conteúdo");
    }

    // Both saves are started before either is awaited. Which of them gets the plain name is left
    // open, so the contents are compared as a set: both must survive, in two different files.
    void twoSavesOfOneNameAtOnce()
    {
        FileSaverImpl saver(dir->path());
        QCoro::Task<QString> first = saver.save(QStringLiteral("foto.jpg"), "primeira");
        QCoro::Task<QString> second = saver.save(QStringLiteral("foto.jpg"), "segunda");
        const QString a = awaitTask(std::move(first));
        const QString b = awaitTask(std::move(second));
        QVERIFY(a != b);
        QCOMPARE(QSet<QByteArray>({contentOf(a), contentOf(b)}), QSet<QByteArray>({"primeira", "segunda"}));
    }

    void existingFilesAreNeverReplaced()
    {
        // Someone else's file, and even a dangling link, under the first names.
        QFile other(QDir(dir->path()).absoluteFilePath("a.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("alheio");
        other.close();
        // exists() follows links and reports false for this one, so a check by exists() alone
        // would take "a (1).txt" as free, and writing there would create "nowhere". The saver has
        // to move on to "a (2).txt".
        QVERIFY(QFile::link(dir->path() + "/nowhere", dir->path() + "/a (1).txt"));
        FileSaverImpl saver(dir->path());
        const QString path = awaitTask(saver.save(QStringLiteral("a.txt"), "novo"));
        QCOMPARE(path, QDir(dir->path()).absoluteFilePath("a (2).txt"));
        QCOMPARE(contentOf(other.fileName()), QByteArray("alheio"));
        QVERIFY(!QFile::exists(dir->path() + "/nowhere"));
    }

    void missingFolderIsMade()
    {
        // Two levels are missing, "Downloads" and "novo" inside it. The empty content still has to
        // produce a file.
        const QString folder = dir->path() + "/Downloads/novo";
        FileSaverImpl saver(folder);
        QCOMPARE(awaitTask(saver.save(QStringLiteral("x.bin"), QByteArray())), folder + "/x.bin");
        QCOMPARE(QFileInfo(folder + "/x.bin").size(), 0);
    }

    void failure()
    {
        // A regular file stands where a parent folder is needed, so creating "sub" fails whatever
        // rights the user has.
        QFile blocker(dir->path() + "/arquivo");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FileSaverImpl saver(blocker.fileName() + "/sub");
        try {
            awaitTask(saver.save(QStringLiteral("x.pdf"), "x"));
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QVERIFY(failure.message().startsWith(QStringLiteral("Não foi possível salvar o anexo: ")));
            // A disk error carries no code and does not count as unauthorized, which keeps it
            // apart from failures that do.
            QVERIFY(!failure.unauthorized());
            QVERIFY(!failure.code());
        }
    }

    // Both sides ask for the same standard location, so the test holds wherever the platform puts
    // it, and is skipped where there is none.
    void defaultFolderIsDownloads()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (downloads.isEmpty())
            QSKIP("no Downloads folder on this platform");
        QCOMPARE(FileSaverImpl().targetFolder(), downloads);
    }
};

// No widgets are involved, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(FileSaverTest)
#include "test_file_saver.moc"
