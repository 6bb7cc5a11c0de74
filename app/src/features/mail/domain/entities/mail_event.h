#pragma once

#include <QMetaType>
#include <QString>

#include <variant>

namespace ostrel {

// Something changed in a folder of the mailbox.
struct FolderChanged
{
    QString folder;
    bool operator==(const FolderChanged &) const = default;
};

// The session is no longer valid; the stream has ended.
struct EventsSessionExpired
{
    bool operator==(const EventsSessionExpired &) const = default;
};

// The service can no longer log in to the mailbox; its password must be entered again. The
// stream has ended.
struct MailboxPasswordExpired
{
    bool operator==(const MailboxPasswordExpired &) const = default;
};

// One event of a mailbox's live stream.
using MailEvent = std::variant<FolderChanged, EventsSessionExpired, MailboxPasswordExpired>;

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::MailEvent)
