#pragma once

#include "core/failure.h"
#include "core/network/query.h"
#include "core/network/server_event.h"
#include "core/network/sse_parser.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace ostrel {

class EngineHttp;

// One connection to the events stream (plus at most one retry after a token refresh). It ends
// with `failed` or `ended`, or silently when its listener cancels; it is not reused.
class ServerEventStream : public QObject
{
    Q_OBJECT
public:
    // A connection that stays silent this long counts as dropped: the service sends a comment
    // line far more often, so a half-open connection after sleep or a network change heals
    // through the caller's reconnect.
    static constexpr std::chrono::milliseconds kDefaultSilenceTimeout{45000};

    ServerEventStream(EngineHttp *http, Query query, QObject *parent = nullptr);
    ~ServerEventStream() override;

    // Sends the request; only the first call counts.
    void listen();
    // No signal is emitted after this; the connection is closed.
    void cancel();

    void setSilenceTimeout(std::chrono::milliseconds timeout) { m_silenceTimeout = timeout; }
    [[nodiscard]] bool isDone() const { return m_done; }

signals:
    void event(const ostrel::ServerEvent &event);
    void failed(const ostrel::Failure &failure);
    void ended();

private:
    void _open(bool retried);
    void _onHead();
    void _onData();
    void _onFinished();
    void _onErrorStatus();
    void _onSilence();
    void _fail(const Failure &failure);
    void _end();
    void _dropReply();
    QCoro::Task<void> _refreshAndReopen();

    QPointer<EngineHttp> m_http;
    Query m_query;
    QNetworkReply *m_reply = nullptr;
    // A stream holds its connection for good, and an HTTP client keeps at most six to one
    // server: on the shared client, six streams (five watched mailboxes and the open one) would
    // leave no connection for anything else. Each stream has a client of its own.
    QNetworkAccessManager *m_client = nullptr;
    std::unique_ptr<SseParser> m_parser;
    QTimer m_silence;
    std::chrono::milliseconds m_silenceTimeout = kDefaultSilenceTimeout;
    bool m_started = false;
    bool m_retried = false;
    bool m_headSeen = false;
    int m_errorStatus = 0;
    bool m_cancelled = false;
    bool m_done = false;
};

} // namespace ostrel
