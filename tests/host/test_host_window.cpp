// The host's window, window control and autostart entry, in process.
#include "autostart_entry.h"
#include "host_window_control.h"
#include "main_window.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

class TestHostWindow : public QObject
{
    Q_OBJECT
private slots:
    void closingHidesWhileThereIsATray();
    void showBringsTheHiddenWindowBack();
    void launchAtLoginFollowsTheEntryOnDisk();
    void launchAtLoginFailureIsReported();
    // QtTest runs the function ending in _data first, then the test once for each row it added.
    void entrySwitchedOffByTheDesktopCountsAsOff_data();
    void entrySwitchedOffByTheDesktopCountsAsOff();
    void execLineQuotesTheProgram_data();
    void execLineQuotesTheProgram();
};

void TestHostWindow::closingHidesWhileThereIsATray()
{
    bool tray = true;
    // The lambda captures the variable by reference, so flipping it later changes the answer this
    // same window gets at its next close.
    MainWindow window([&tray] { return tray; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Refused as a close, carried out as hiding: the window and the program stay.
    QVERIFY(!window.close());
    QVERIFY(!window.isVisible());
    window.show();
    QVERIFY(window.isVisible());

    // Without a tray nothing could bring it back: it closes (and the host quits).
    tray = false;
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
}

void TestHostWindow::showBringsTheHiddenWindowBack()
{
    QTemporaryDir dir;
    MainWindow window([] { return true; });
    HostWindowControl control(&window, AutostartEntry(dir.filePath(QStringLiteral("a.desktop")), QStringLiteral("/x")));
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The callback always reports a tray here, so this close only hides the window; the next line
    // depends on that.
    window.close();
    QVERIFY(!window.isVisible());
    control.show();
    QVERIFY(window.isVisible());
    // A minimised window still counts as visible in Qt, so isVisible() would prove nothing here.
    // show() has to clear the minimised state as well as undo hiding.
    window.showMinimized();
    control.show();
    QVERIFY(!window.isMinimized());
}

void TestHostWindow::launchAtLoginFollowsTheEntryOnDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither config nor autostart exists in the fresh folder, so switching the entry on has to
    // create both on the way.
    const QString path = dir.filePath(QStringLiteral("config/autostart/app.ostrel.mail.desktop"));
    MainWindow window;
    HostWindowControl control(&window, AutostartEntry(path, QStringLiteral("/opt/ostrel/bin/ostrel-mail")));
    // Compared with a filled optional on purpose: an empty one would fail here, so "off" stays
    // distinct from having no answer.
    QCOMPARE(control.getLaunchAtLogin(), std::optional<bool>(false));

    // The return value is the state after the call, not a success flag: true after switching on,
    // false after switching off. A failure comes as an exception instead.
    QCOMPARE(control.setLaunchAtLogin(true), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    file.close();
    // The group header has to open the file. The checks below include the line breaks on both
    // sides, so each matches a whole line and not a part of one.
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(entry.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(entry.contains(QStringLiteral("\nExec=\"/opt/ostrel/bin/ostrel-mail\" --hidden\n")));
    QCOMPARE(control.getLaunchAtLogin(), std::optional<bool>(true));
    // Asking again changes nothing.
    QCOMPARE(control.setLaunchAtLogin(true), true);

    // Off means the file is gone, not marked as disabled, and switching off again with no file
    // left is no error.
    QCOMPARE(control.setLaunchAtLogin(false), false);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(control.getLaunchAtLogin(), std::optional<bool>(false));
    QCOMPARE(control.setLaunchAtLogin(false), false);
}

void TestHostWindow::launchAtLoginFailureIsReported()
{
    QTemporaryDir dir;
    // The autostart folder's place is taken by a file: the entry cannot be written.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    // Opening for writing creates the empty file; nothing needs to be put in it.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainWindow window;
    HostWindowControl control(&window,
                              AutostartEntry(dir.filePath(QStringLiteral("autostart/app.ostrel.mail.desktop")),
                                             QStringLiteral("/x")));
    // QFAIL leaves the test function, so the check after the handler is reached only when the
    // error was thrown.
    try {
        control.setLaunchAtLogin(true);
        QFAIL("the refusal was not reported");
    } catch (const WindowControlError &error) {
        QCOMPARE(error.code(), QStringLiteral("failed"));
        QVERIFY(!error.message().isEmpty());
    }
    // After the refused write the state still reads as off, neither unknown nor the value that was
    // asked for.
    QCOMPARE(control.getLaunchAtLogin(), std::optional<bool>(false));
}

void TestHostWindow::entrySwitchedOffByTheDesktopCountsAsOff_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("plain") << QString() << true;
    QTest::newRow("hidden") << QStringLiteral("Hidden=true\n") << false;
    QTest::newRow("gnome off") << QStringLiteral("X-GNOME-Autostart-enabled=false\n") << false;
    // Here the Hidden key belongs to a second group, so it says nothing about the entry itself,
    // which stays on.
    QTest::newRow("other group") << QStringLiteral("[Desktop Action x]\nHidden=true\n") << true;
}

void TestHostWindow::entrySwitchedOffByTheDesktopCountsAsOff()
{
    QFETCH(QString, extra);
    QFETCH(bool, enabled);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.ostrel.mail.desktop"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The extra text follows the Exec line directly. A bare key therefore still falls in the first
    // group, while a row that brings its own header opens another.
    file.write(("[Desktop Entry]\nType=Application\nExec=ostrel-mail --hidden\n" + extra).toUtf8());
    file.close();
    // The program given here differs from the one in the file's Exec line, yet the plain row
    // expects true: the state comes from the entry's keys, not from a matching path.
    QCOMPARE(AutostartEntry(path, QStringLiteral("/x")).enabled(), enabled);
}

void TestHostWindow::execLineQuotesTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/ostrel-mail") << QStringLiteral("\"/usr/bin/ostrel-mail\" --hidden");
    // A space needs no escape of its own, because the program is put in quotes whatever it
    // contains.
    QTest::newRow("space") << QStringLiteral("/home/a b/ostrel-mail") << QStringLiteral("\"/home/a b/ostrel-mail\" --hidden");
    // $ and " take a backslash inside the quotes, which the string escaping doubles; % is doubled.
    QTest::newRow("reserved") << QStringLiteral("/p/$x\"y%z/o")
                              << QStringLiteral("\"/p/\\\\$x\\\\\"y%%z/o\" --hidden");
    // One backslash ends up as four: quoting makes it two, then the string escaping doubles each
    // of those. The literals here double everything once more for C++.
    QTest::newRow("backslash") << QStringLiteral("/p/a\\b") << QStringLiteral("\"/p/a\\\\\\\\b\" --hidden");
}

void TestHostWindow::execLineQuotesTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(AutostartEntry::execLine(program), exec);
}

QTEST_MAIN(TestHostWindow)
#include "test_host_window.moc"
