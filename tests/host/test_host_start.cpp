// ostrel-test: xvfb host no-asan
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Asks the X server (not the program) whether a top-level window with this title is mapped.
bool windowShown(const QString &title)
{
    // The listing comes from a separate process because a widget's own visible flag could be true
    // before the server maps anything.
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // A tool that is missing or takes over five seconds counts as "not shown", so the polling
    // caller simply asks again.
    if (!xwininfo.waitForFinished(5000))
        return false;
    // The listing quotes window names, so searching with both quotes keeps a longer title such as
    // "Ostrel Mail 2" from matching.
    return QString::fromUtf8(xwininfo.readAllStandardOutput()).contains(u'"' + title + u'"');
}

} // namespace

class HostStartTest : public QObject
{
    Q_OBJECT
private slots:
    void startsShowsItsWindowAndQuitsCleanly()
    {
        const QString program = qEnvironmentVariable("OSTREL_MAIL");
        QVERIFY2(!program.isEmpty(), "OSTREL_MAIL is not set");
        QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(), "needs an X server (xvfb-run)");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        // Its own runtime folder: a copy of the program running for the same user (another test,
        // the user's own) would otherwise take this start as a second instance.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("run"))));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        // xwininfo sees X11 windows only; another platform plugin inherited from the environment
        // would leave the title unfound.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        QProcess mail;
        mail.setProcessEnvironment(env);
        mail.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mail.start(program, {});
        QVERIFY(mail.waitForStarted(10000));

        QDeadlineTimer deadline(30000);
        bool shown = false;
        // A program that dies early ends the loop at once instead of using up the thirty seconds.
        while (!shown && !deadline.hasExpired() && mail.state() == QProcess::Running) {
            shown = windowShown(QStringLiteral("Ostrel Mail"));
            if (!shown)
                QTest::qWait(200);
        }
        QVERIFY2(shown, "the window titled \"Ostrel Mail\" never appeared");
        // The window was seen a moment ago; this catches a program that ended right after showing
        // it.
        QCOMPARE(mail.state(), QProcess::Running);

        // On Unix this sends SIGTERM. A process killed by the signal would report CrashExit, so
        // NormalExit with code 0 shows that the program turned it into an orderly quit.
        mail.terminate();
        QVERIFY(mail.waitForFinished(15000));
        QCOMPARE(mail.exitStatus(), QProcess::NormalExit);
        QCOMPARE(mail.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(HostStartTest)
#include "test_host_start.moc"
