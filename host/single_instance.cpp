#include "single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

namespace ostrel {

namespace {
const QByteArray kShow = QByteArrayLiteral("show");
const QByteArray kOpen = QByteArrayLiteral("open ");
const QByteArray kShown = QByteArrayLiteral("shown\n");
constexpr int kWaitMs = 3000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

QString SingleInstance::defaultPath()
{
    // Private to the user (mode 0700) and ends with the session.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
           + QStringLiteral("/app.ostrel.mail.instance");
}

bool SingleInstance::claim(const QString &link)
{
    if (_askRunning(link))
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: a socket left there belongs to a process that is gone.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        // Another start won the race in between.
        // Otherwise run on without it: a second start would then run a second instance.
        return !_askRunning(link);
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::_serve);
    return true;
}

bool SingleInstance::_askRunning(const QString &link) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    // Percent-encoded, the link is one line of ASCII whatever it holds.
    const QByteArray request = (link.isEmpty() ? kShow : kOpen + link.toUtf8().toPercentEncoding()) + '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    while (socket.bytesAvailable() < kShown.size()) {
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    }
    return socket.read(kShown.size()) == kShown;
}

void SingleInstance::_serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto answer = [this, socket] {
            if (!socket->canReadLine()) {
                // A line longer than any link is no request of ours.
                if (socket->bytesAvailable() > maxRequest)
                    socket->disconnectFromServer();
                return;
            }
            QByteArray line = socket->readLine(maxRequest + 2);
            if (!line.endsWith('\n')) {
                socket->disconnectFromServer();
                return;
            }
            line.chop(1);
            if (line.startsWith(kOpen))
                emit linkReceived(QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(kOpen.size()))));
            if (line == kShow || line.startsWith(kOpen)) {
                emit showRequested();
                socket->write(kShown);
                socket->flush();
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, answer);
        // The request may have arrived before this connection was taken.
        answer();
    }
}

} // namespace ostrel
