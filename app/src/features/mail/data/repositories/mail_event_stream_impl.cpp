/*
 * Keeps one stream of mail events alive over a series of raw connections. listen() makes the first
 * connection; an end or an ordinary failure drops it and starts the timer, whose timeout connects
 * again. An expired session or mailbox password, or cancel(), closes the stream for good. m_closed
 * guards each entry point, so late signals and timeouts do nothing.
 */
#include "features/mail/data/repositories/mail_event_stream_impl.h"

#include "core/network/server_event_stream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ostrel {

namespace {
const QString kInbox = QStringLiteral("INBOX");
}

MailEventStreamImpl::MailEventStreamImpl(Connector connector, ReconnectDelays delays, QObject *parent)
    : MailEventStream(parent)
    , m_connect(std::move(connector))
    , m_delays(delays)
    , m_delay(delays.initial)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MailEventStreamImpl::_connect);
}

MailEventStreamImpl::~MailEventStreamImpl()
{
    m_closed = true;
    _dropRaw();
}

void MailEventStreamImpl::listen()
{
    // Works once: neither a second call nor one after cancel() opens a connection.
    if (m_started || m_closed)
        return;
    m_started = true;
    _connect();
}

void MailEventStreamImpl::cancel()
{
    m_closed = true;
    m_timer.stop();
    _dropRaw();
}

void MailEventStreamImpl::_dropRaw()
{
    if (!m_raw)
        return;
    ServerEventStream *raw = m_raw;
    m_raw = nullptr;
    // Disconnected before cancel(), so that nothing emitted while cancelling is taken for an ended
    // connection and starts another wait.
    raw->disconnect(this);
    raw->cancel();
    // The raw stream may be in the middle of emitting to us: it goes when the loop is idle.
    raw->deleteLater();
}

void MailEventStreamImpl::_connect()
{
    if (m_closed)
        return;
    std::unique_ptr<ServerEventStream> raw = m_connect ? m_connect() : nullptr;
    if (!raw) {
        // No connection to be had counts as one that ended, so it is tried again after the wait.
        _onRawEnded();
        return;
    }
    m_raw = raw.release();
    // Connected before listen(), so that a signal emitted from inside it is not missed.
    connect(m_raw, &ServerEventStream::event, this, &MailEventStreamImpl::_onRawEvent);
    connect(m_raw, &ServerEventStream::failed, this, &MailEventStreamImpl::_onRawFailed);
    connect(m_raw, &ServerEventStream::ended, this, &MailEventStreamImpl::_onRawEnded);
    m_raw->listen();
}

QString MailEventStreamImpl::_folderOf(const QString &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return kInbox;
    const QJsonValue folder = document.object().value(QLatin1String("folder"));
    return folder.isString() ? folder.toString() : kInbox;
}

void MailEventStreamImpl::_onRawEvent(const ServerEvent &event)
{
    if (m_closed)
        return;
    if (event.name == QLatin1String("open")) {
        m_delay = m_delays.initial;
        // Whatever happened while we were away is unknown: the inbox is the folder to re-read.
        if (m_reconnected)
            emit this->event(FolderChanged{kInbox});
    } else if (event.name == QLatin1String("mailbox")) {
        emit this->event(FolderChanged{_folderOf(event.data)});
    } else if (event.name == QLatin1String("expired")) {
        _finish(EventsSessionExpired{});
    } else if (event.name == QLatin1String("mailbox_password")) {
        _finish(MailboxPasswordExpired{});
    }
}

void MailEventStreamImpl::_onRawFailed(const Failure &failure)
{
    if (m_closed)
        return;
    if (failure.unauthorized()) {
        _finish(EventsSessionExpired{});
        return;
    }
    // The raw stream is over after reporting a failure: heal like after an end.
    _onRawEnded();
}

void MailEventStreamImpl::_onRawEnded()
{
    if (m_closed)
        return;
    // Dropping the raw stream also cuts its signals, so an end that follows a failure cannot
    // schedule a second reconnect.
    _dropRaw();
    m_reconnected = true;
    // Taken before the delay advances: the first wait is m_delays.initial, the second
    // next(initial), until an "open" resets it.
    const std::chrono::milliseconds wait = m_delay;
    m_delay = m_delays.next(m_delay);
    m_timer.start(wait);
    emit reconnectScheduled(wait.count());
}

void MailEventStreamImpl::_finish(const MailEvent &event)
{
    m_closed = true;
    m_timer.stop();
    _dropRaw();
    // A receiver may delete this stream while handling the event, so finished() is emitted only if
    // it still exists.
    QPointer<MailEventStreamImpl> self(this);
    emit this->event(event);
    if (self)
        emit finished();
}

} // namespace ostrel
