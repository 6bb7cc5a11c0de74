#include "features/notifications/data/local_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QVariantMap>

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

void LocalNotifier::show(const NewMailNotice &notice)
{
    if (!m_available)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Freedesktop notifications have no subtitle: space and mailbox lead the body instead.
    const QString subtitle = notice.spaceName + QStringLiteral(" · ") + notice.mailbox;
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("suppress-sound"), notice.silent);
    call << QStringLiteral("Ostrel Mail") << quint32(0) << QString() << notice.title
         << (subtitle + QLatin1Char('\n') + notice.body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << hints << qint32(-1);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    auto *watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [](QDBusPendingCallWatcher *self) {
                         if (self->isError())
                             qDebug().noquote() << "Notifier.show: " + self->error().message();
                         self->deleteLater();
                     });
}

std::unique_ptr<Notifier> createNotifier()
{
    return std::make_unique<LocalNotifier>();
}

} // namespace ostrel
