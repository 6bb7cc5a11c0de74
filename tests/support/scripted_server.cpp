/*
 * Serves HTTP on loopback with answers that a test prepares in advance. Bytes of each connection
 * gather in m_buffers until a request is whole; _dispatch() then records it and picks the answer,
 * which _respond(), _writeChunks() and _finish() send in that order. Delays are timers and nothing
 * blocks, so the thread's event loop must run for requests to arrive and answers to leave.
 */
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace ostrel::test {

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// 1xx, 204 and 304 answers carry no body by definition.
bool mayHaveBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

// Names are stored in lower case by _onReadable(), so only the wanted name needs lowering. The
// first of repeated headers wins, and a missing one looks like an empty one; hasHeader() tells
// them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers)
        if (key == wanted)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers)
        if (key == wanted)
            return true;
    return false;
}

QList<std::pair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    if (rawQuery.isEmpty())
        return items;
    // Splitting comes before decoding, so an encoded %26 stays inside its value. Order and repeats
    // are kept: "a=1&a=2&b" gives (a, 1), (a, 2) and (b, empty).
    for (const QByteArray &part : rawQuery.split('&')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

ScriptedResponse ScriptedResponse::json(const QByteArray &body, int status)
{
    ScriptedResponse response;
    response.status = status;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    response.body = body;
    return response;
}

ScriptedResponse ScriptedResponse::empty(int status)
{
    ScriptedResponse response;
    response.status = status;
    return response;
}

ScriptedResponse ScriptedResponse::events(QList<Chunk> chunks, bool keepOpen)
{
    ScriptedResponse response;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/event-stream"));
    response.chunks = std::move(chunks);
    // Selects chunked transfer encoding, which lets the parts go out over time without a total
    // length announced first.
    response.streaming = true;
    response.keepOpen = keepOpen;
    return response;
}

Exchange::Exchange(ScriptedServer *server, QTcpSocket *socket, RecordedRequest request)
    : m_server(server)
    , m_socket(socket)
    , m_request(std::move(request))
{
}

// Does nothing when the server or the socket pointer is null.
void Exchange::respond(const ScriptedResponse &response) const
{
    if (m_server && m_socket)
        m_server->_respond(m_socket, response);
}

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::_onNewConnection);
}

ScriptedServer::~ScriptedServer()
{
    m_server.close();
    const auto sockets = m_buffers.keys();
    for (QTcpSocket *socket : sockets) {
        // abort() emits disconnected at once; without this line the handler would change m_buffers
        // and schedule a second deletion of a socket deleted just below.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool ScriptedServer::start()
{
    // Port 0 takes any free port, so baseUrl() and port() are useful only after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

quint16 ScriptedServer::port() const
{
    return m_server.serverPort();
}

void ScriptedServer::queue(const QByteArray &method, const QByteArray &path,
                           const ScriptedResponse &response)
{
    // Queued answers are used once each, in the order added, and go before a route with the same
    // method and path.
    m_queued[{method, path}].append(response);
}

void ScriptedServer::route(const QByteArray &method, const QByteArray &path,
                           const ScriptedResponse &response)
{
    m_routes[{method, path}] = response;
}

// Matches requests of any method, and the query does not count: "/a?x=1" is found under "/a".
QList<RecordedRequest> ScriptedServer::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : m_requests)
        if (request.path == path)
            out.append(request);
    return out;
}

int ScriptedServer::openConnections() const
{
    int open = 0;
    for (QTcpSocket *socket : m_buffers.keys())
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    return open;
}

void ScriptedServer::dropAll()
{
    // keys() is a copy, which the loop needs: abort() runs the disconnected handler at once, and
    // that removes the socket from m_buffers.
    for (QTcpSocket *socket : m_buffers.keys())
        socket->abort();
}

// The count is the total recorded, not the number of new requests: with 2 already there, waiting
// for 3 waits for one more. Events are processed here because the sockets are read on this same
// thread.
bool ScriptedServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void ScriptedServer::_onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Data may arrive in any split. The loop takes every complete request from the buffer and leaves
// an unfinished one there for the next readyRead.
void ScriptedServer::_onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype mark = request.target.indexOf('?');
        request.path = mark < 0 ? request.target : request.target.left(mark);
        request.rawQuery = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
        // A request without Content-Length counts as having no body and is complete at the blank
        // line.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd 60 and length 10, 74 bytes are
        // needed; with fewer, nothing is removed and the head is parsed again when more data
        // comes.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        _dispatch(socket, std::move(request));
        // Answering may abort the socket, which removes its entry and leaves the buffer reference
        // dangling, so this check must come before the next turn.
        if (!m_buffers.contains(socket))
            return;
    }
}

void ScriptedServer::_dispatch(QTcpSocket *socket, RecordedRequest request)
{
    // Recording comes before answering, so a request shows up in the records even when its answer
    // is delayed or withheld.
    m_requests.append(request);
    emit requestReceived(request);
    const std::pair<QByteArray, QByteArray> key{request.method, request.path};
    auto queued = m_queued.find(key);
    // A used-up queue stays in the map as an empty list, hence the second test. With one 503
    // queued and a 200 routed, the first request gets 503 and later ones 200.
    if (queued != m_queued.end() && !queued->isEmpty()) {
        const ScriptedResponse response = queued->takeFirst();
        _respond(socket, response);
        return;
    }
    auto routed = m_routes.find(key);
    if (routed != m_routes.end()) {
        _respond(socket, *routed);
        return;
    }
    if (m_handler) {
        m_handler(Exchange(this, socket, request));
        return;
    }
    _respond(socket, ScriptedResponse::json(R"({"error":"not scripted"})", 404));
}

void ScriptedServer::_respond(QTcpSocket *socket, const ScriptedResponse &response)
{
    // A delayed answer may run after the socket is gone, so the lambda holds a guarded pointer and
    // its own copy of the response.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, response] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        QTcpSocket *out = guard.data();
        if (response.noAnswer) {
            out->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonFor(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // Joined only to measure the length; the parts are written one by one later.
        QByteArray whole = response.body;
        for (const Chunk &chunk : response.chunks)
            whole += chunk.bytes;
        if (response.streaming) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (mayHaveBody(response.status)) {
            // Promises 100 bytes more than will come: a 50-byte body is announced as 150, so the
            // client can tell that the cut connection lost data.
            const qsizetype announced = whole.size() + (response.dropMidBody ? 100 : 0);
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        out->write(head);
        QList<Chunk> chunks = response.chunks;
        // The plain body becomes a first chunk without delay, so both kinds of answer share one
        // way of writing.
        if (!response.body.isEmpty())
            chunks.prepend(Chunk{response.body, 0});
        if (!mayHaveBody(response.status))
            chunks.clear();
        _writeChunks(guard, chunks, 0, response);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

void ScriptedServer::_writeChunks(QPointer<QTcpSocket> socket, QList<Chunk> chunks, int index,
                                  ScriptedResponse response)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Past the last chunk, or at once when there are none, the answer is finished.
    if (index >= chunks.size()) {
        _finish(socket, response);
        return;
    }
    const Chunk chunk = chunks.at(index);
    auto write = [this, socket, chunks, index, response, chunk] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // An empty chunk only adds its delay; written out, its zero size would end a chunked body
        // early.
        if (!chunk.bytes.isEmpty()) {
            // Chunked encoding puts the size in hexadecimal before the data: 26 bytes are sent
            // after "1a".
            if (response.streaming)
                socket->write(QByteArray::number(chunk.bytes.size(), 16) + "\r\n" + chunk.bytes + "\r\n");
            else
                socket->write(chunk.bytes);
            socket->flush();
        }
        // The next chunk's delay starts only now, so delays add up: 0, 50 and 50 ms put the third
        // about 100 ms after the first.
        _writeChunks(socket, chunks, index + 1, response);
    };
    if (chunk.delayMs > 0)
        QTimer::singleShot(chunk.delayMs, this, write);
    else
        write();
}

void ScriptedServer::_finish(QTcpSocket *socket, const ScriptedResponse &response)
{
    if (response.dropMidBody) {
        // abort() throws away unsent data, so what was written is pushed out first.
        socket->flush();
        socket->abort();
        return;
    }
    if (response.streaming) {
        // Neither the closing chunk nor a disconnect is sent, so the client goes on waiting for
        // more events.
        if (response.keepOpen)
            return;
        socket->write("0\r\n\r\n");
    }
    // Unlike abort(), this closes only after the pending data has been written.
    socket->disconnectFromHost();
}

} // namespace ostrel::test
