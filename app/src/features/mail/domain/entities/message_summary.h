#pragma once

#include "features/mail/domain/entities/address.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// One row of a message list.
struct MessageSummary
{
    qint64 uid = 0; // the message's number within its folder
    QString subject;
    QList<Address> from;
    std::optional<QDateTime> date; // local time
    bool seen = false;
    bool flagged = false;
    // The folder the message lives in when it differs from the listed one (search, tabs).
    std::optional<QString> folder;

    bool operator==(const MessageSummary &) const = default;
};

} // namespace ostrel
