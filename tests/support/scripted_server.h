#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class QTcpSocket;

namespace ostrel::test {

// What the server received, exactly as it came.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;   // path and query as sent, still percent-encoded
    QByteArray path;     // encoded path
    QByteArray rawQuery; // encoded query without "?", in the order sent
    QList<std::pair<QByteArray, QByteArray>> headers; // names lower-cased, in order
    QByteArray body;

    [[nodiscard]] QByteArray header(const QByteArray &name) const; // empty when absent
    [[nodiscard]] bool hasHeader(const QByteArray &name) const;
    [[nodiscard]] QList<std::pair<QString, QString>> queryItems() const; // decoded, in order
};

// One piece of an answer's body, written after a pause.
struct Chunk
{
    QByteArray bytes;
    int delayMs = 0;
};

// A scripted answer. By default: 200, a body sent whole with Content-Length, then the
// connection closes.
struct ScriptedResponse
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;             // sent at once unless chunks are given
    QList<Chunk> chunks;         // sent one by one, each after its pause
    int delayMs = 0;             // before the status line
    bool streaming = false;      // no Content-Length: the body ends when the connection closes
    bool keepOpen = false;       // with streaming: leave the connection open after the chunks
    bool dropMidBody = false;    // announce more bytes than sent, then cut the connection
    bool noAnswer = false;       // close the connection without any answer

    static ScriptedResponse json(const QByteArray &body, int status = 200);
    static ScriptedResponse empty(int status);
    static ScriptedResponse events(QList<Chunk> chunks, bool keepOpen = false);
};

class ScriptedServer;

// A request waiting for its answer; answering is possible later (or never).
class Exchange
{
public:
    Exchange(ScriptedServer *server, QTcpSocket *socket, RecordedRequest request);
    void respond(const ScriptedResponse &response) const;
    [[nodiscard]] const RecordedRequest &request() const { return m_request; }

private:
    QPointer<ScriptedServer> m_server;
    QPointer<QTcpSocket> m_socket;
    RecordedRequest m_request;
};

// An HTTP/1.1 server on a loopback port for the data-layer tests. Each request gets the first
// matching one-shot answer queued for its method and path, else the standing route, else the
// handler, else 404.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Exchange &)>;

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool start();
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] quint16 port() const;

    // path is matched without the query, as encoded on the wire.
    void queue(const QByteArray &method, const QByteArray &path, const ScriptedResponse &response);
    void route(const QByteArray &method, const QByteArray &path, const ScriptedResponse &response);
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections that are still open (held streams).
    [[nodiscard]] int openConnections() const;
    // Cuts every open connection at once.
    void dropAll();

    // Blocks in the event loop until `count` requests have arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived(const ostrel::test::RecordedRequest &request);

private:
    friend class Exchange;
    struct Connection;

    void _onNewConnection();
    void _onReadable(QTcpSocket *socket);
    void _dispatch(QTcpSocket *socket, RecordedRequest request);
    void _respond(QTcpSocket *socket, const ScriptedResponse &response);
    void _writeChunks(QPointer<QTcpSocket> socket, QList<Chunk> chunks, int index,
                      ScriptedResponse response);
    void _finish(QTcpSocket *socket, const ScriptedResponse &response);

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    QMap<std::pair<QByteArray, QByteArray>, QList<ScriptedResponse>> m_queued;
    QMap<std::pair<QByteArray, QByteArray>, ScriptedResponse> m_routes;
    Handler m_handler;
};

} // namespace ostrel::test

Q_DECLARE_METATYPE(ostrel::test::RecordedRequest)
