/*
 * Tests the Linux tray menu and the path of its commands through the window control and the
 * ShellActions signal. Each shell gets a FakeWindowControl, or none, and has its init awaited
 * before the menu is used. Tests then trigger entries by key and compare the recorded calls, the
 * check mark and the debug log. The last test covers the listener that hands shell actions to a
 * screen.
 */
#include "app/features/desktop/fake_window_control.h"
#include "app/features/desktop/log_capture.h"
#include "features/desktop/data/linux_desktop_shell.h"
#include "features/desktop/presentation/shell_actions_listener.h"
#include "support/await_task.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace ostrel;
using namespace ostrel::test;

// Makes the type known to the meta-type system, so that it can be a column of test data.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The entries a person sees, in order: a label, "---" for a separator, "[x] " or "[ ] " in
// front of a check box.
QStringList visibleEntries(const QMenu &menu)
{
    QStringList entries;
    for (const QAction *action : menu.actions()) {
        // An entry that does not apply is hidden, not removed, so it has to be skipped here.
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            entries << QStringLiteral("---");
        else if (action->isCheckable())
            entries << (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + action->text();
        else
            entries << action->text();
    }
    return entries;
}

// Finds an entry by its object name, so tests do not depend on the label. The actions must be
// children of the menu to be found; otherwise the result is null.
QAction *entry(const QMenu &menu, const QString &key)
{
    return menu.findChild<QAction *>(key);
}

} // namespace

class TestLinuxDesktopShell : public QObject
{
    Q_OBJECT
private slots:
    void menuFollowsLaunchAtLogin_data();
    void menuFollowsLaunchAtLogin();
    void composeShowsTheWindowFirst();
    void toggleKeepsTheStateInForce_data();
    void toggleKeepsTheStateInForce();
    void windowCommandFailuresAreLogged();
    void withoutWindowControlEverythingIsLogged();
    void listenerStopsWithItsScreen();
};

// When the setting is unknown, the check box goes away together with one of the separators, so two
// separators never stand side by side.
void TestLinuxDesktopShell::menuFollowsLaunchAtLogin_data()
{
    QTest::addColumn<std::optional<bool>>("launchAtLogin");
    QTest::addColumn<QStringList>("entries");
    const QString open = QStringLiteral("Abrir Ostrel Mail");
    const QString compose = QStringLiteral("Escrever e-mail");
    const QString quit = QStringLiteral("Sair do Ostrel Mail");
    const QString sep = QStringLiteral("---");
    QTest::newRow("on") << std::optional<bool>(true)
                        << QStringList{open, compose, sep, QStringLiteral("[x] Abrir ao iniciar sessão"), sep, quit};
    QTest::newRow("off") << std::optional<bool>(false)
                         << QStringList{open, compose, sep, QStringLiteral("[ ] Abrir ao iniciar sessão"), sep, quit};
    QTest::newRow("unknown") << std::optional<bool>() << QStringList{open, compose, sep, quit};
}

void TestLinuxDesktopShell::menuFollowsLaunchAtLogin()
{
    QFETCH(std::optional<bool>, launchAtLogin);
    QFETCH(QStringList, entries);
    FakeWindowControl control;
    control.launchAtLogin = launchAtLogin;
    LinuxDesktopShell shell(&control);
    awaitTask(shell.init());
    QVERIFY(shell.menu());
    QCOMPARE(visibleEntries(*shell.menu()), entries);
    QCOMPARE(shell.trayIcon()->toolTip(), QStringLiteral("Ostrel Mail"));
    QVERIFY(!shell.trayIcon()->icon().isNull());
    QCOMPARE(shell.trayIcon()->contextMenu(), shell.menu());
    // All four entries must exist in each row, including "login" when it is not visible.
    for (const QString &key : {QStringLiteral("open"), QStringLiteral("compose"), QStringLiteral("login"),
                              QStringLiteral("quit")})
        QVERIFY2(entry(*shell.menu(), key), qPrintable(key));
}

void TestLinuxDesktopShell::composeShowsTheWindowFirst()
{
    FakeWindowControl control;
    QStringList order;
    // Calls to the control and the signal below are written into the same list, which is what
    // makes their order comparable.
    control.calls = &order;
    LinuxDesktopShell shell(&control);
    awaitTask(shell.init());
    // Drops what init itself recorded, such as reading the launch-at-login setting.
    order.clear();
    connect(&shell.actions(), &ShellActions::triggered, this, [&order](ShellAction action) {
        if (action == ShellAction::compose)
            order << QStringLiteral("compose");
    });

    // The window has to be shown before the screen hears of the command, so that the compose form
    // opens in a visible window.
    entry(*shell.menu(), QStringLiteral("compose"))->trigger();
    QCOMPARE(order, (QStringList{QStringLiteral("show"), QStringLiteral("compose")}));

    order.clear();
    entry(*shell.menu(), QStringLiteral("open"))->trigger();
    entry(*shell.menu(), QStringLiteral("quit"))->trigger();
    QCOMPARE(order, (QStringList{QStringLiteral("show"), QStringLiteral("quit")}));
}

// The asked column ends in 1 or 0 because the fake formats the bool as a number. In the refused
// rows, checked equals initially.
void TestLinuxDesktopShell::toggleKeepsTheStateInForce_data()
{
    QTest::addColumn<bool>("initially");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("checked");
    QTest::newRow("switch on") << false << false << QStringLiteral("setLaunchAtLogin 1") << true;
    QTest::newRow("switch off") << true << false << QStringLiteral("setLaunchAtLogin 0") << false;
    QTest::newRow("refused on") << false << true << QStringLiteral("setLaunchAtLogin 1") << false;
    QTest::newRow("refused off") << true << true << QStringLiteral("setLaunchAtLogin 0") << true;
}

void TestLinuxDesktopShell::toggleKeepsTheStateInForce()
{
    QFETCH(bool, initially);
    QFETCH(bool, refuse);
    QFETCH(QString, asked);
    QFETCH(bool, checked);
    FakeWindowControl control;
    control.launchAtLogin = initially;
    control.refuseLaunchAtLogin = refuse;
    LinuxDesktopShell shell(&control);
    awaitTask(shell.init());
    // Created after init, so it holds the lines of the toggles alone.
    LogCapture log;

    // Triggering a checkable action flips its mark before the shell reacts, so after a refusal the
    // shell must set it back. In "refused on" the mark goes from off to on, the control throws,
    // and it must end off.
    entry(*shell.menu(), QStringLiteral("login"))->trigger();
    QCOMPARE(control.own.last(), asked);
    QCOMPARE(entry(*shell.menu(), QStringLiteral("login"))->isChecked(), checked);
    QCOMPARE(shell.launchAtLogin(), std::optional<bool>(checked));
    QCOMPARE(log.startingWith(QStringLiteral("DesktopShell.launchAtLogin: ")),
             refuse ? QStringList{QStringLiteral("DesktopShell.launchAtLogin: o sistema recusou")} : QStringList{});

    // A second choice asks for the opposite of what is in force.
    control.refuseLaunchAtLogin = false;
    entry(*shell.menu(), QStringLiteral("login"))->trigger();
    // After "refused on" the setting in force is still off, so the second click asks for 1 again;
    // after "switch on" it asks for 0.
    QCOMPARE(control.own.last(), QStringLiteral("setLaunchAtLogin %1").arg(!checked));
    QCOMPARE(entry(*shell.menu(), QStringLiteral("login"))->isChecked(), !checked);
}

void TestLinuxDesktopShell::windowCommandFailuresAreLogged()
{
    FakeWindowControl control;
    control.refuseShow = true;
    control.refuseQuit = true;
    LinuxDesktopShell shell(&control);
    awaitTask(shell.init());
    int composed = 0;
    // Counts any action, not just compose, so the final count of 1 also shows that quit sends no
    // signal.
    connect(&shell.actions(), &ShellActions::triggered, this, [&composed] { ++composed; });
    LogCapture log;

    shell.showWindow();
    entry(*shell.menu(), QStringLiteral("quit"))->trigger();
    // The compose command still reaches the screen: the window may be visible already.
    entry(*shell.menu(), QStringLiteral("compose"))->trigger();
    // The whole log is compared, so an extra debug line would fail too. The show failure appears
    // twice: once for showWindow and once for the compose entry.
    QCOMPARE(log.lines, (QStringList{QStringLiteral("DesktopShell.show: janela perdida"),
                                     QStringLiteral("DesktopShell.quit: não deu"),
                                     QStringLiteral("DesktopShell.show: janela perdida")}));
    QCOMPARE(composed, 1);
}

void TestLinuxDesktopShell::withoutWindowControlEverythingIsLogged()
{
    // Starts before the shell exists, because the line wanted here is logged during init.
    LogCapture log;
    LinuxDesktopShell shell(nullptr);
    // Without a window control, init must still finish without throwing; the failure goes to the
    // log.
    awaitTask(shell.init());
    QVERIFY(log.startingWith(QStringLiteral("DesktopShell.init: ")).contains(
        QStringLiteral("DesktopShell.init: no window control")));
    shell.showWindow();
    QVERIFY(log.lines.contains(QStringLiteral("DesktopShell.show: no window control")));
    // The tooltip and icon set before the failure stay.
    QCOMPARE(shell.trayIcon()->toolTip(), QStringLiteral("Ostrel Mail"));
}

void TestLinuxDesktopShell::listenerStopsWithItsScreen()
{
    ShellActions actions;
    auto *screen = new QWidget;
    QList<QWidget *> handled;
    // The listener is given the screen as its last argument and passes that same widget to the
    // callback. No pointer to it is kept, as it stops working along with the screen.
    new ShellActionsListener(
        actions, [&handled](QWidget *context, ShellAction) { handled << context; }, screen);

    emit actions.triggered(ShellAction::compose);
    QCOMPARE(handled, QList<QWidget *>{screen});

    delete screen;
    // The actions object outlives the screen, so this signal would reach a listener that was still
    // connected; the count must stay at 1.
    emit actions.triggered(ShellAction::compose);
    QCOMPARE(handled.size(), 1);
}

// Menus, icons and widgets need a full QApplication.
QTEST_MAIN(TestLinuxDesktopShell)
#include "test_linux_desktop_shell.moc"
