#pragma once

#include "features/mail/domain/entities/mail_event.h"

#include <QObject>

namespace ostrel {

// A mailbox's live stream of mail events, owned by its one listener. Nothing happens before
// `listen()`. A finishing event (session or mailbox password expired) is followed by
// `finished()`, after which the stream is done for good. `cancel()` or deletion stops it
// without any further signal.
class MailEventStream : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void listen() = 0;
    virtual void cancel() = 0;

signals:
    void event(const ostrel::MailEvent &event);
    void finished();
};

} // namespace ostrel
