#pragma once

#include "features/mail/domain/entities/address.h"
#include "features/mail/domain/entities/attachment.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// A whole message as the reader shows it.
struct Message
{
    qint64 uid = 0;
    QString folder;
    QString subject;
    QList<Address> from;
    QList<Address> to;
    QList<Address> cc;
    QList<Address> replyTo;
    std::optional<QDateTime> date; // local time
    QString text; // plain-text body
    QString html; // HTML body
    qint64 remoteImages = 0; // remote images the service left out of this copy
    bool imagesShown = false; // remote images are included in this copy
    QList<Attachment> attachments;

    bool operator==(const Message &) const = default;
};

} // namespace ostrel
