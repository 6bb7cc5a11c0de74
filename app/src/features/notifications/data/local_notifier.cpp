#include "features/notifications/data/local_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDebug>

namespace ostrel {

QCoro::Task<void> LocalNotifier::init()
{
    try {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            throw std::runtime_error("no session bus");
        QDBusConnectionInterface *names = bus.interface();
        if (!names || !names->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")))
            throw std::runtime_error("no notification service on the session bus");
        m_available = true;
    } catch (const std::exception &error) {
        qDebug().noquote() << "Notifier.init: " + QString::fromUtf8(error.what());
    }
    co_return;
}

std::unique_ptr<Notifier> createNotifier()
{
    return std::make_unique<LocalNotifier>();
}

} // namespace ostrel
