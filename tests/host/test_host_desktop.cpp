// ostrel-test: xvfb host keyring no-asan
// The real program on a private session bus (the keyring wrapper's dbus-run-session) with a
// tray host written here: a StatusNotifierWatcher that the program registers its icon with.
// The tray menu is driven as a panel drives it, over com.canonical.dbusmenu.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Just enough of a panel's watcher for Qt to consider the tray available.
class FakeStatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
public:
    // Bus names in order of registration. The menu calls go to the last one, and init() empties
    // the list, so a name found here belongs to a program started by the current test.
    QStringList items;

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }

public slots:
    // QtDBus fills the trailing QDBusMessage with the incoming call and leaves it out of the
    // exported signature, so the program calls this with one string. The message supplies the
    // sender: "/StatusNotifierItem" sent from ":1.7" is kept as ":1.7", a name that visibleMenu()
    // and click() can address.
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // An item may give its object path instead of its service name.
        items << (service.startsWith(u'/') ? message.service() : service);
        emit StatusNotifierItemRegistered(service);
    }
    // Nothing to record, because isHostRegistered() already answers true.
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

// One node of the menu tree as dbusmenu sends it. The id is what click() hands back in its event.
// A property may be absent, which stands for its default, so readers have to supply that default
// themselves.
struct MenuItem
{
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;
};

// Reads one (id, properties, children) structure and calls itself for each child. The extraction
// follows the wire order, so these steps cannot be swapped. Each child travels inside a variant,
// which has to be unwrapped into a QDBusArgument of its own before the recursion can open it as a
// structure.
void readItem(const QDBusArgument &argument, MenuItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuItem childItem;
        readItem(qvariant_cast<QDBusArgument>(child.variant()), childItem);
        item.children << childItem;
    }
    argument.endArray();
    argument.endStructure();
}

// One visible entry as a person reads it: a label, "---" for a separator, "[x] "/"[ ] " in
// front of a check box.
QString describe(const MenuItem &item)
{
    if (item.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
        return QStringLiteral("---");
    QString label = item.properties.value(QStringLiteral("label")).toString();
    // A state other than 1, a missing one included, reads as unchecked. An entry labelled "Sound"
    // with state 1 becomes "[x] Sound"; without a toggle-type it stays "Sound".
    if (item.properties.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark"))
        label.prepend(item.properties.value(QStringLiteral("toggle-state")).toInt() == 1 ? QStringLiteral("[x] ")
                                                                                         : QStringLiteral("[ ] "));
    return label;
}

// Whether a window titled "Ostrel Mail" is mapped on the X server. Other windows of the program
// (the client leader, for one) may carry the title too, unmapped.
bool windowViewable()
{
    // Works in two passes: the window tree gives the ids that carry the title, then each id is
    // asked for its map state. An xwininfo that does not start or finish in time counts as no
    // visible window.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return false;
    // MultilineOption lets ^ match at the start of each line of the tree. From the line `
    // 0x600007 "Ostrel Mail": ...` the capture is 0x600007.
    const QRegularExpression titled(QStringLiteral("^\\s*(0x[0-9a-f]+) \"Ostrel Mail\""),
                                    QRegularExpression::MultilineOption);
    auto windows = titled.globalMatch(QString::fromUtf8(tree.readAllStandardOutput()));
    while (windows.hasNext()) {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windows.next().captured(1)});
        if (info.waitForFinished(5000)
            && QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("Map State: IsViewable")))
            return true;
    }
    return false;
}

} // namespace

class TestHostDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void trayMenuRunsTheProgramWhileHidden();
    void secondStartShowsTheRunningWindow();

private:
    // Starts the program; true once its tray icon has registered.
    bool startHost(QProcess &process, const QStringList &arguments);
    [[nodiscard]] QList<MenuItem> visibleMenu();
    [[nodiscard]] QStringList menuText();
    void click(const QString &label);
    [[nodiscard]] QString autostartPath() const
    {
        // Has to agree with the XDG_CONFIG_HOME that startHost() gives the program.
        return m_home->filePath(QStringLiteral(".config/autostart/app.ostrel.mail.desktop"));
    }

    // Registered on the bus once and shared by the tests; the home directory is new for each test.
    FakeStatusNotifierWatcher m_watcher;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_host;
};

void TestHostDesktop::initTestCase()
{
    QVERIFY2(!qEnvironmentVariable("OSTREL_MAIL").isEmpty(), "OSTREL_MAIL is not set");
    QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(), "needs an X server (xvfb-run)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("needs a session bus (run through ctest: dbus-run-session)");
    // The object goes up before the name is claimed, so whoever sees the name appear can call it
    // at once.
    QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                   | QDBusConnection::ExportAllProperties));
    QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
}

void TestHostDesktop::init()
{
    // Replacing the pointer deletes the previous test's directory; cleanup() has already stopped
    // the program that used it.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_watcher.items.clear();
}

void TestHostDesktop::cleanup()
{
    // Also runs after a failed check, when the program may still be up. The last wait lets
    // QProcess notice the end after a kill, since the next test starts the same m_host again.
    if (m_host.state() != QProcess::NotRunning) {
        m_host.terminate();
        if (!m_host.waitForFinished(10000))
            m_host.kill();
        m_host.waitForFinished(5000);
    }
}

bool TestHostDesktop::startHost(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings and the autostart entry land in the temporary home instead of the real one. A
    // second call within a test gets the same directories, so both programs share one environment.
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral(".local/share")));
    // windowViewable() asks the X server, so the program has to open its windows there.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QDir(m_home->path()).mkpath(QStringLiteral("run"));
    // The XDG base directory specification wants the runtime directory open to its owner alone,
    // while mkpath() leaves the mode to the umask.
    QFile::setPermissions(m_home->filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("run")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(qEnvironmentVariable("OSTREL_MAIL"), arguments);
    return process.waitForStarted(10000);
}

QList<MenuItem> TestHostDesktop::visibleMenu()
{
    // An empty list rather than a failure, so that a caller polling menuText() can simply try
    // again.
    if (m_watcher.items.isEmpty())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(m_watcher.items.last(), QStringLiteral("/MenuBar"),
                                                      QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for all
    // properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    MenuItem root;
    // Argument 0 is the layout revision; the tree is argument 1.
    readItem(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), root);
    QList<MenuItem> visible;
    for (const MenuItem &item : root.children) {
        // dbusmenu leaves out properties that hold their default, so an entry without "visible" is
        // shown.
        if (item.properties.value(QStringLiteral("visible"), true).toBool())
            visible << item;
    }
    return visible;
}

// Fetches the menu anew on each call, which is what lets the QTRY macros watch it change.
QStringList TestHostDesktop::menuText()
{
    QStringList text;
    for (const MenuItem &item : visibleMenu())
        text << describe(item);
    return text;
}

// Compares the bare label, not the text from describe(), so a check box is found by the same name
// whether it is ticked or not.
void TestHostDesktop::click(const QString &label)
{
    for (const MenuItem &item : visibleMenu()) {
        if (item.properties.value(QStringLiteral("label")).toString() != label)
            continue;
        QDBusMessage event = QDBusMessage::createMethodCall(m_watcher.items.last(), QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        // Event takes the id, the event name, a variant of data and an unsigned timestamp. The
        // explicit QDBusVariant and the 0u give the arguments those types.
        event << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(event, QDBus::Block, 5000);
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry \"%1\"").arg(label)));
}

void TestHostDesktop::trayMenuRunsTheProgramWhileHidden()
{
    // Started as at login: only the tray.
    QVERIFY(startHost(m_host, {QStringLiteral("--hidden")}));
    // The registration arrives through this process's event loop, which the QTRY wait keeps
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher.items.isEmpty(), 30000);
    const QString off = QStringLiteral("[ ] Abrir ao iniciar sessão");
    const QString on = QStringLiteral("[x] Abrir ao iniciar sessão");
    const QStringList menu{QStringLiteral("Abrir Ostrel Mail"), QStringLiteral("Escrever e-mail"),
                           QStringLiteral("---"), off, QStringLiteral("---"), QStringLiteral("Sair do Ostrel Mail")};
    QTRY_COMPARE_WITH_TIMEOUT(menuText(), menu, 10000);
    // A window that stays away cannot be polled for, so one that opens late gets a second to show
    // up before the check.
    QTest::qWait(1000);
    QVERIFY(!windowViewable());

    // Launch at login writes the autostart entry, and the check mark follows it.
    click(QStringLiteral("Abrir ao iniciar sessão"));
    QTRY_VERIFY(QFile::exists(autostartPath()));
    // Index 3 is the check box: open, write and the first separator are 0 to 2. The file and the
    // menu change separately, so each has its own wait. value() gives an empty string while the
    // menu cannot be read.
    QTRY_COMPARE(menuText().value(3), on);
    QFile entry(autostartPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The line break in the pattern requires the option to end its line.
    QVERIFY(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("--hidden\n")));
    entry.close();
    click(QStringLiteral("Abrir ao iniciar sessão"));
    QTRY_VERIFY(!QFile::exists(autostartPath()));
    QTRY_COMPARE(menuText().value(3), off);

    // A new message from the tray shows the hidden window.
    click(QStringLiteral("Escrever e-mail"));
    QTRY_VERIFY_WITH_TIMEOUT(windowViewable(), 10000);

    // Quitting ends the program normally.
    click(QStringLiteral("Sair do Ostrel Mail"));
    QVERIFY(m_host.waitForFinished(15000));
    QCOMPARE(m_host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_host.exitCode(), 0);
}

void TestHostDesktop::secondStartShowsTheRunningWindow()
{
    QVERIFY(startHost(m_host, {QStringLiteral("--hidden")}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher.items.isEmpty(), 30000);
    QTest::qWait(1000);
    QVERIFY(!windowViewable());

    // Started without --hidden in the same home and on the same bus, it has to end by itself with
    // code 0 while the window of the first program appears.
    QProcess second;
    QVERIFY(startHost(second, {}));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(windowViewable(), 10000);
    QCOMPARE(m_host.state(), QProcess::Running);
    // No second icon was registered, so click() below still reaches the first program.
    QCOMPARE(m_watcher.items.size(), 1);

    click(QStringLiteral("Sair do Ostrel Mail"));
    QVERIFY(m_host.waitForFinished(15000));
    QCOMPARE(m_host.exitCode(), 0);
}

// The windows belong to the started program; this process needs only an event loop for the bus and
// QProcess.
QTEST_GUILESS_MAIN(TestHostDesktop)
#include "test_host_desktop.moc"
