/*
 * Runs one GET through head, data and finish handlers, feeding the body to the parser and emitting
 * the events it completes. A first 401 leads to the shared token refresh and one reopening; other
 * endings go through _fail or _end, where m_done lets only one final signal out. Listeners may
 * cancel or delete the stream while a signal is being emitted, so the handlers test a QPointer and
 * the flags before they touch members again.
 */
#include "core/network/server_event_stream.h"

#include "core/async/detach.h"
#include "core/network/engine_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ostrel {

namespace {
const QString kEventsPath = QStringLiteral("/v1/events");
}

ServerEventStream::ServerEventStream(EngineHttp *http, Query query, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_query(std::move(query))
{
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &ServerEventStream::_onSilence);
}

ServerEventStream::~ServerEventStream()
{
    m_cancelled = true;
    _dropReply();
}

void ServerEventStream::listen()
{
    if (m_started)
        return;
    m_started = true;
    _open(false);
}

void ServerEventStream::cancel()
{
    m_cancelled = true;
    // Being done as well makes a later _fail or _end return without a signal.
    m_done = true;
    m_silence.stop();
    _dropReply();
}

void ServerEventStream::_open(bool retried)
{
    m_retried = retried;
    m_headSeen = false;
    m_errorStatus = 0;
    m_parser = std::make_unique<SseParser>();
    if (!m_http || !m_http->client()) {
        _fail(Failure::noConnection());
        return;
    }
    QNetworkRequest request = m_http->requestFor(kEventsPath, m_query, "text/event-stream");
    if (!m_client) {
        // Kept for the reopening after a refresh; the shared client's proxy is copied once, here.
        m_client = new QNetworkAccessManager(this);
        m_client->setProxy(m_http->client()->proxy());
    }
    m_reply = m_client->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ServerEventStream::_onHead);
    connect(m_reply, &QNetworkReply::readyRead, this, &ServerEventStream::_onData);
    connect(m_reply, &QNetworkReply::finished, this, &ServerEventStream::_onFinished);
    // The deadline runs from the request on: a service that stalls before its response head
    // must count as dropped just like one that goes quiet later.
    m_silence.start(m_silenceTimeout);
}

void ServerEventStream::_dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before abort(), which can emit finished() at once and would
    // re-enter _onFinished. The deletion is deferred because this may run inside one of the
    // reply's own signals.
    m_reply = nullptr;
    reply->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void ServerEventStream::_onHead()
{
    // The data and finish handlers call this too, in case they run before the head was noticed;
    // only the first valid status counts.
    if (m_headSeen || m_cancelled || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headSeen = true;
    const int code = status.toInt();
    if (code < 400) {
        m_silence.start(m_silenceTimeout);
        // Made here, not sent by the service: it tells the listener that the connection was
        // accepted.
        emit event(ServerEvent{QStringLiteral("open"), QString()});
        return;
    }
    // The error body is of no use; it is discarded when the reply finishes.
    m_errorStatus = code;
}

void ServerEventStream::_onErrorStatus()
{
    const int code = m_errorStatus;
    _dropReply();
    // A 401 on the reopened request is final, so a token the service keeps refusing cannot cause a
    // loop.
    if (code == 401 && !m_retried) {
        detach(_refreshAndReopen(), "events refresh");
        return;
    }
    _fail(Failure(QStringLiteral("Erro %1").arg(code), code == 401));
}

QCoro::Task<void> ServerEventStream::_refreshAndReopen()
{
    // The refresh may outlast both objects, so they are held weakly. A stream deleted or cancelled
    // meanwhile stops without a signal.
    QPointer<ServerEventStream> self(this);
    QPointer<EngineHttp> http = m_http;
    const bool refreshed = http ? co_await http->_refresh(kEventsPath) : false;
    if (!self || self->m_cancelled)
        co_return;
    if (refreshed)
        self->_open(true);
    else
        self->_fail(Failure(QStringLiteral("Erro 401"), true));
}

void ServerEventStream::_onData()
{
    if (!m_reply || m_cancelled || m_errorStatus)
        return;
    if (!m_headSeen) {
        // The listener may delete us from its "open" handler.
        QPointer<ServerEventStream> alive(this);
        _onHead();
        if (!alive || !m_reply || m_cancelled || !m_headSeen || m_errorStatus)
            return;
    }
    // Bytes that complete no event, such as a comment line, still restart the deadline.
    m_silence.start(m_silenceTimeout);
    const QByteArray bytes = m_reply->readAll();
    const QList<ServerEvent> events = m_parser->feed(bytes);
    QPointer<ServerEventStream> self(this);
    for (const ServerEvent &item : events) {
        emit event(item);
        if (!self || m_cancelled)
            return;
    }
    if (m_parser->hasError())
        _fail(Failure(texts::eventsDropped));
}

void ServerEventStream::_onFinished()
{
    if (!m_reply || m_cancelled)
        return;
    QPointer<ServerEventStream> self(this);
    if (!m_headSeen) {
        _onHead();
        if (!self || m_cancelled || m_done)
            return;
        if (!m_headSeen) {
            // No answer at all: the request could not be sent.
            _dropReply();
            _fail(Failure::noConnection());
            return;
        }
    }
    if (m_errorStatus) {
        _onErrorStatus();
        return;
    }
    // Drains what is still buffered before the ending is judged. This may emit events or fail,
    // hence the checks that follow.
    _onData();
    if (!self || m_cancelled || m_done || !m_reply)
        return;
    const bool broken = m_reply->error() != QNetworkReply::NoError;
    _dropReply();
    if (broken)
        _fail(Failure(texts::eventsDropped));
    else
        _end();
}

void ServerEventStream::_onSilence()
{
    // While a refresh runs there is no reply, so the deadline left over from the first request
    // passes without effect; _open starts it again.
    if (!m_reply || m_cancelled)
        return;
    _dropReply();
    _fail(Failure(texts::eventsDropped));
}

void ServerEventStream::_fail(const Failure &failure)
{
    if (m_done)
        return;
    // Set before the signal, so a listener that calls back into the stream cannot cause a second
    // one. No member is touched after the emit.
    m_done = true;
    m_silence.stop();
    _dropReply();
    emit failed(failure);
}

void ServerEventStream::_end()
{
    if (m_done)
        return;
    m_done = true;
    m_silence.stop();
    emit ended();
}

} // namespace ostrel
