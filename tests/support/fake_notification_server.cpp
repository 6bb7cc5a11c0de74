/*
 * Stands in for the desktop's notification service on the session bus. Clients' D-Bus calls land
 * in the public slots, where Notify() records them, and the signals emitted by click(), closed()
 * and CloseNotification() travel back over the bus because the object is exported with its
 * signals.
 */
#include "support/fake_notification_server.h"

namespace ostrel::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
int s_connections = 0;
} // namespace

// connectToBus() returns the existing connection when a name is reused, so the counter gives each
// instance a connection of its own.
FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("fake-notification-server-%1").arg(++s_connections)))
    , m_capabilities(std::move(capabilities))
{
    if (!m_bus.isConnected())
        return;
    // The object is exported before the name is claimed, so a client that sees the name appear
    // finds the object already there.
    m_registered = m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
                   && m_bus.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    unregister();
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void FakeNotificationServer::unregister()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
    m_registered = false;
}

void FakeNotificationServer::click(uint id, const QString &action)
{
    emit ActionInvoked(id, action);
}

void FakeNotificationServer::closed(uint id, uint reason)
{
    emit NotificationClosed(id, reason);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int timeout)
{
    // Ids count up from 1, and the record keeps its id so that a test can pass it to click() or
    // closed().
    Call call{appName, replacesId, appIcon, summary, body, actions, hints, timeout, m_nextId++};
    calls.append(call);
    return call.id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    emit NotificationClosed(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    // Qt D-Bus sends the return value first and then these reference parameters, as further output
    // values of the same reply.
    vendor = QStringLiteral("ostrel-test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace ostrel::test
