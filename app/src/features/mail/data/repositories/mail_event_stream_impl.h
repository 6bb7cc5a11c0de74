#pragma once

#include "core/failure.h"
#include "core/network/server_event.h"
#include "features/mail/data/repositories/reconnect_delays.h"
#include "features/mail/domain/repositories/mail_event_stream.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace ostrel {

class ServerEventStream;

// Turns one raw events connection after another into a single stream of mail events:
// whenever a connection ends it connects again after a growing wait, back to the first wait
// after every successful "open".
class MailEventStreamImpl : public MailEventStream
{
    Q_OBJECT
public:
    // Gives a new raw connection (not yet listened to), or null when none can be made.
    using Connector = std::function<std::unique_ptr<ServerEventStream>()>;

    MailEventStreamImpl(Connector connector, ReconnectDelays delays, QObject *parent = nullptr);
    ~MailEventStreamImpl() override;

    void listen() override;
    void cancel() override;

    [[nodiscard]] bool isClosed() const { return m_closed; }

    // The folder named by a "mailbox" event's data, "INBOX" when it names none.
    [[nodiscard]] static QString _folderOf(const QString &data);

signals:
    // A reconnect is due after this wait (for diagnostics and tests).
    void reconnectScheduled(qint64 delayMs);

private:
    void _connect();
    void _onRawEvent(const ServerEvent &event);
    void _onRawFailed(const Failure &failure);
    void _onRawEnded();
    void _finish(const MailEvent &event);
    void _dropRaw();

    Connector m_connect;
    ReconnectDelays m_delays;
    std::chrono::milliseconds m_delay;
    QTimer m_timer;
    QPointer<ServerEventStream> m_raw;
    bool m_started = false;
    bool m_reconnected = false;
    bool m_closed = false;
};

} // namespace ostrel
