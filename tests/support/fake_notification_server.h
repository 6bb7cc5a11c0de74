#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ostrel::test {

// A notification server on its own connection to the (private) session bus: it owns
// org.freedesktop.Notifications, records every Notify and can say that a notification was
// clicked or closed, as a desktop's server does.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
    ~FakeNotificationServer() override;

    // Whether it owns the name (false when the session bus is missing).
    [[nodiscard]] bool registered() const { return m_registered; }
    void unregister();

    QList<Call> calls;

    void click(uint id, const QString &action = QStringLiteral("default"));
    void closed(uint id, uint reason = 2);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_nextId = 1;
};

} // namespace ostrel::test
