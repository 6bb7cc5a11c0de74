/*
 * Sends new-mail notices to the desktop's notification server over D-Bus and turns clicks on them
 * back into taps. init subscribes to the server's signals and learns whether it reads bodies as
 * markup, so it should finish before show is used. show sends a notice and, once the server
 * answers with an id, files the mailbox under that id. The two signal slots then look up or drop
 * that entry.
 */
#include "features/notifications/data/local_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>
#include <QVariantMap>

#include <QCoroSignal>

#include <stdexcept>

namespace ostrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The installed desktop entry and icon name.
const QString kAppId = QStringLiteral("app.ostrel.mail");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

LocalNotifier::LocalNotifier(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<void> LocalNotifier::init()
{
    // The notifier may be deleted while the coroutine is suspended; self turns null then, and is
    // tested before members are touched again.
    QPointer<LocalNotifier> self(this);
    try {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The exceptions here are only a way to the catch below, which logs them, so init's caller
        // does not see them.
        if (!bus.isConnected())
            throw std::runtime_error("no session bus");
        // Only signals from the notification server itself count.
        m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(_onActionInvoked(uint, QString)))
                      && bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                                     this, SLOT(_onClosed(uint, uint)));
        if (!m_listening)
            throw std::runtime_error("cannot listen to the notification server");
        // Asking also starts a server that the bus activates on demand.
        QDBusPendingCallWatcher watcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))));
        // Suspends instead of blocking, so the event loop keeps running while the server starts or
        // answers.
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        if (!self)
            co_return;
        QDBusPendingReply<QStringList> reply = watcher;
        if (reply.isError())
            throw std::runtime_error(reply.error().message().toStdString());
        m_markup = reply.value().contains(QStringLiteral("body-markup"));
    } catch (const std::exception &error) {
        if (self)
            qDebug().noquote() << "Notifier.init: " + QString::fromUtf8(error.what());
    }
}

void LocalNotifier::show(const NewMailNotice &notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qDebug().noquote() << QStringLiteral("Notifier.show: no session bus");
        return;
    }
    // Freedesktop notifications have no subtitle: space and mailbox lead the body instead.
    QString body = notice.spaceName + QStringLiteral(" · ") + notice.mailbox + QLatin1Char('\n') + notice.body;
    // Escaping a body for a server that shows plain text would put "&lt;" on screen, so it depends
    // on the capability read in init. The newline after the mailbox is not changed by the
    // escaping.
    if (m_markup)
        body = body.toHtmlEscaped(); // a subject such as "<b> & co" is text, not markup
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("desktop-entry"), kAppId);
    hints.insert(QStringLiteral("suppress-sound"), notice.silent);
    // Servers play nothing unless a sound is named.
    if (!notice.silent)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // Argument order and integer types are fixed by the Notify signature. The 0 asks for a new
    // notification rather than replacing one, the action list is a pair of key and label, and -1
    // leaves the timeout to the server.
    notify << QStringLiteral("Ostrel Mail") << quint32(0) << kAppId << notice.title << body
           << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    // Copied because the reply arrives after show has returned, when the caller's notice may be
    // gone.
    const QString payload = notice.mailbox;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, payload](QDBusPendingCallWatcher *self) {
                self->deleteLater();
                QDBusPendingReply<uint> reply = *self;
                if (reply.isError()) {
                    qDebug().noquote() << "Notifier.show: " + reply.error().message();
                    return;
                }
                // The id exists only in the reply, so a failed call leaves no entry behind.
                m_payloads.insert(reply.value(), payload);
            });
}

void LocalNotifier::_onActionInvoked(uint id, const QString &action)
{
    // The server's signals also report on other programs' notifications; the id lookup below sorts
    // those out.
    if (action != QLatin1String("default"))
        return;
    const auto found = m_payloads.constFind(id);
    if (found == m_payloads.constEnd() || found->isEmpty())
        return; // not ours, or nothing to open
    // A copy, since a slot that runs an event loop could let _onClosed remove the entry during the
    // emit.
    const QString payload = *found;
    emit taps().tapped(payload);
}

void LocalNotifier::_onClosed(uint id, uint)
{
    // Removing an id that was never stored does nothing, so foreign notifications need no test.
    m_payloads.remove(id);
}

std::unique_ptr<Notifier> createNotifier()
{
    return std::make_unique<LocalNotifier>();
}

} // namespace ostrel
