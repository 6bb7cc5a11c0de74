// Starting the program again hidden once its window was closed after HTML mail: when it happens,
// when it waits, and what the next program inherits (descriptors, child processes).
#include "hidden_restart.h"
#include "main_window.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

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
};

void TestHiddenRestart::restartsOnceTheClosedWindowLeftNothingOpen()
{
    MainWindow window([] { return true; });
    bool busy = true;
    int restarts = 0;
    HiddenRestart restart(&window, {[] { return true; }, [&busy] { return busy; }}, [&restarts] { ++restarts; });
    restart.setDelayMs(50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A message still being written keeps the program as it is, and so does a request in flight.
    QWidget compose;
    compose.show();
    QVERIFY(!window.close());
    QTest::qWait(300);
    QCOMPARE(restarts, 0);
    compose.hide();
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
    HiddenRestart restart(&window, {[&started] { return started; }, [] { return false; }}, [&restarts] { ++restarts; });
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
