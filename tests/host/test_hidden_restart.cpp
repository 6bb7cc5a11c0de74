// Starting the program again hidden once its window was closed after HTML mail: when it happens,
// when it waits, and what the next program inherits (descriptors, child processes).
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "features/compose/presentation/views/compose_session.h"
#include "hidden_restart.h"
#include "main_window.h"

#include <QDialog>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr const char *childVariable = "OSTREL_TEST_RESTART_CHILD";

// The child processes of this process that have ended but were not waited for.
int zombieChildren()
{
    int zombies = 0;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self && fields.at(0) == "Z")
            ++zombies;
    }
    return zombies;
}

// What the test runs in a process of its own (this executable again), by the variable's value.
int runChild(const QByteArray &role, char *argv[])
{
    if (role == "descriptors") {
        // A descriptor opened without close-on-exec, as the web engine's sockets are.
        int ends[2];
        if (::pipe(ends) != 0)
            return 2;
        const QString error = HiddenRestart::exec(QStringLiteral("/bin/ls"), {QStringLiteral("ls"), QStringLiteral("/proc/self/fd")});
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    if (role == "fork") {
        // A child that lives on (an output filter started before this image), then a helper
        // that outlives the image that started it by a moment.
        for (const int ms : {3000, 200}) {
            if (::fork() == 0) {
                ::usleep(ms * 1000);
                ::_exit(0);
            }
        }
        qputenv(childVariable, "reap");
        const QString error = HiddenRestart::exec(QString::fromLocal8Bit(argv[0]), {QString::fromLocal8Bit(argv[0])});
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    if (role == "signals") {
        // SIGTERM blocked across the exec: the next image finds it pending, not lost or fatal.
        qputenv(childVariable, "signals-next");
        const QString error = HiddenRestart::exec(QString::fromLocal8Bit(argv[0]), {QString::fromLocal8Bit(argv[0])});
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    if (role == "signals-next") {
        sigset_t blocked;
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
        std::printf("blocked %d %d\n", sigismember(&blocked, SIGTERM), sigismember(&blocked, SIGINT));
        HiddenRestart::unblockTermination();
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
        std::printf("then %d %d\n", sigismember(&blocked, SIGTERM), sigismember(&blocked, SIGINT));
        return 0;
    }
    if (role == "exec-fails") {
        const QString error = HiddenRestart::exec(QStringLiteral("/nonexistent/ostrel-mail"), {QStringLiteral("ostrel-mail")});
        sigset_t blocked;
        ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
        std::printf("%s, blocked %d %d\n", error.isEmpty() ? "no reason" : "reason", sigismember(&blocked, SIGTERM),
                    sigismember(&blocked, SIGINT));
        return 0;
    }
    if (role == "reap") {
        HiddenRestart::reapEarlierChildren();
        ::usleep(1500 * 1000);
        std::printf("zombies %d\n", zombieChildren());
        return 0;
    }
    return 4;
}

QByteArray runSelf(const QByteArray &role)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QString::fromLatin1(role));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), {});
    if (!process.waitForFinished(10000))
        return "did not finish";
    return process.readAllStandardOutput() + process.readAllStandardError();
}

} // namespace

class TestHiddenRestart : public QObject
{
    Q_OBJECT
private slots:
    void restartsOnceTheClosedWindowLeftNothingOpen();
    void nothingToGiveBackOrShownAgainMeansNoRestart();
    void argumentsAskForAHiddenStart_data();
    void argumentsAskForAHiddenStart();
    void nextProgramInheritsNoDescriptor();
    void helpersOfTheReplacedImageAreReaped();
    void terminationWaitsAcrossTheExec();
    void failedExecLeavesSignalsAsTheyWere();
    void waitsForADraftOrAnOwnDialogButNotATrayIcon();
    void restartsOnlyWhenTheSessionReadsBack();
    void changedProgramFileIsNoticed();
    void baselinesTravelAsText_data();
    void baselinesTravelAsText();
};

namespace {

// A stored session that reads back (or not).
std::function<QCoro::Task<bool>()> stored(const bool *answer)
{
    return [answer]() -> QCoro::Task<bool> {
        const bool value = *answer;
        co_return value;
    };
}

const bool kStored = true;

} // namespace

void TestHiddenRestart::restartsOnceTheClosedWindowLeftNothingOpen()
{
    MainWindow window([] { return true; });
    bool busy = true;
    int restarts = 0;
    HiddenRestart restart(&window, {[] { return true; }, [&busy] { return busy; }, stored(&kStored)},
                          [&restarts] { ++restarts; });
    restart.setDelayMs(50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A dialog of the program still open keeps it as it is, and so does a request in flight.
    QDialog dialog(&window);
    dialog.show();
    QVERIFY(!window.close());
    QTest::qWait(300);
    QCOMPARE(restarts, 0);
    dialog.hide();
    QTest::qWait(300);
    QCOMPARE(restarts, 0);
    busy = false;
    QTRY_COMPARE(restarts, 1);
    QTest::qWait(300);
    QCOMPARE(restarts, 1);
}

void TestHiddenRestart::nothingToGiveBackOrShownAgainMeansNoRestart()
{
    MainWindow window([] { return true; });
    bool started = false;
    int restarts = 0;
    HiddenRestart restart(&window, {[&started] { return started; }, [] { return false; }, stored(&kStored)},
                          [&restarts] { ++restarts; });
    restart.setDelayMs(200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // No HTML message was shown: the web engine never started, a restart would win nothing.
    window.close();
    QTest::qWait(500);
    QCOMPARE(restarts, 0);

    // Opened again before the delay ran out: everything stays as the user left it.
    started = true;
    window.show();
    window.close();
    QTest::qWait(50);
    window.show();
    QTest::qWait(500);
    QCOMPARE(restarts, 0);

    window.close();
    QTRY_COMPARE(restarts, 1);
}

void TestHiddenRestart::argumentsAskForAHiddenStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    const QString program = QStringLiteral("/usr/bin/ostrel-mail");
    const QString hidden = QStringLiteral("--hidden");
    QTest::newRow("plain") << QStringList{program} << QStringList{program, hidden};
    QTest::newRow("already hidden") << QStringList{program, hidden} << QStringList{program, hidden};
    QTest::newRow("others kept") << QStringList{program, hidden, QStringLiteral("-style"), QStringLiteral("fusion")}
                                 << QStringList{program, QStringLiteral("-style"), QStringLiteral("fusion"), hidden};
    QTest::newRow("mailto link dropped, server kept")
        << QStringList{program, QStringLiteral("--server"), QStringLiteral("https://mail.x.com"),
                       QStringLiteral("MAILTO:ana@x.com?subject=Oi")}
        << QStringList{program, QStringLiteral("--server"), QStringLiteral("https://mail.x.com"), hidden};
}

void TestHiddenRestart::argumentsAskForAHiddenStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(HiddenRestart::hiddenArguments(arguments), expected);
}

void TestHiddenRestart::nextProgramInheritsNoDescriptor()
{
    // ls lists its own descriptors: the three standard ones and the directory it reads.
    const QList<QByteArray> listed = runSelf("descriptors").trimmed().split('\n');
    QCOMPARE(listed, (QList<QByteArray>{"0", "1", "2", "3"}));
}

void TestHiddenRestart::helpersOfTheReplacedImageAreReaped()
{
    QCOMPARE(runSelf("fork").trimmed(), QByteArray("zombies 0"));
}

void TestHiddenRestart::terminationWaitsAcrossTheExec()
{
    QCOMPARE(runSelf("signals").trimmed(), QByteArray("blocked 1 1\nthen 0 0"));
}

void TestHiddenRestart::failedExecLeavesSignalsAsTheyWere()
{
    QCOMPARE(runSelf("exec-fails").trimmed(), QByteArray("reason, blocked 0 0"));
}

void TestHiddenRestart::waitsForADraftOrAnOwnDialogButNotATrayIcon()
{
    MainWindow window([] { return true; });
    int restarts = 0;
    HiddenRestart restart(&window, {[] { return true; }, [] { return false; }, stored(&kStored)},
                          [&restarts] { ++restarts; });
    restart.setDelayMs(50);
    // A message being written inside the window: nothing shows it from outside.
    test::FakeComposeRepository compose;
    test::FakeContactsRepository contacts;
    test::FakeAttachmentPicker picker;
    auto *draft = new ComposeSession(Draft::newMessage(), std::nullopt, compose, contacts, picker, {}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // An XEmbed tray icon is a top-level window of its own that never goes away.
    QWidget trayIcon;
    trayIcon.show();
    QVERIFY(!window.close());
    QTest::qWait(300);
    QCOMPARE(restarts, 0);
    delete draft;
    QTRY_COMPARE(restarts, 1);
}

void TestHiddenRestart::restartsOnlyWhenTheSessionReadsBack()
{
    MainWindow window([] { return true; });
    bool readsBack = false;
    int asked = 0;
    int restarts = 0;
    HiddenRestart restart(&window,
                          {[] { return true; }, [] { return false; },
                           [&readsBack, &asked]() -> QCoro::Task<bool> {
                               ++asked;
                               const bool value = readsBack;
                               co_return value;
                           }},
                          [&restarts] { ++restarts; });
    restart.setDelayMs(50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Locked or never stored: the next start would wait on the login screen, silent.
    window.close();
    QTRY_COMPARE(asked, 1);
    QTest::qWait(300);
    QCOMPARE(restarts, 0);
    QCOMPARE(asked, 1); // not asked again and again (a keyring prompt each time)

    readsBack = true;
    window.show();
    window.close();
    QTRY_COMPARE(restarts, 1);
}

void TestHiddenRestart::changedProgramFileIsNoticed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ostrel-mail"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("v1");
    file.close();
    const auto before = HiddenRestart::identify(path);
    QVERIFY(before);
    QCOMPARE(HiddenRestart::identify(path), before);

    // Rewritten in place, then replaced by another file under the same name, then gone.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("v2 longer");
    file.close();
    QVERIFY(HiddenRestart::identify(path) != before);
    const auto rewritten = HiddenRestart::identify(path);
    const QString next = dir.filePath(QStringLiteral("next"));
    QVERIFY(QFile::copy(path, next));
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(next, path));
    QVERIFY(HiddenRestart::identify(path) != rewritten);
    QVERIFY(QFile::remove(path));
    QCOMPARE(HiddenRestart::identify(path), std::nullopt);
}

void TestHiddenRestart::baselinesTravelAsText_data()
{
    using Baselines = QHash<QString, qint64>;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Baselines>("expected");
    const Baselines two{{QStringLiteral("ana@ostrel.test"), 42}, {QStringLiteral("maria@acme.test"), 9007199254740993}};
    QTest::newRow("round trip") << HiddenRestart::encodeBaselines(two) << two;
    QTest::newRow("none") << QByteArray() << Baselines{};
    QTest::newRow("not JSON") << QByteArray("{uid") << Baselines{};
    QTest::newRow("bad values dropped") << QByteArray(R"({"a@b.c":"x","d@e.f":"-1","g@h.i":"7"})")
                                        << Baselines{{QStringLiteral("g@h.i"), 7}};
}

void TestHiddenRestart::baselinesTravelAsText()
{
    using Baselines = QHash<QString, qint64>;
    QFETCH(QByteArray, text);
    QFETCH(Baselines, expected);
    QCOMPARE(HiddenRestart::decodeBaselines(text), expected);
}

int main(int argc, char *argv[])
{
    const QByteArray role = qgetenv(childVariable);
    if (!role.isEmpty())
        return runChild(role, argv);
    QApplication app(argc, argv);
    TestHiddenRestart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_hidden_restart.moc"
