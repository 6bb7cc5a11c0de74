#pragma once

#include "features/compose/domain/entities/compose_mode.h"
#include "features/compose/domain/entities/outgoing_attachment.h"
#include "features/mail/domain/entities/address.h"
#include "features/mail/domain/entities/message_ref.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// A message being written. Drafts live in memory only. `mode`, `source` and
// `forwardedAttachments` are fixed once a draft exists; `from`, once chosen, is only replaced.
struct Draft
{
    ComposeMode mode = ComposeMode::newMessage;
    QList<Address> to;
    QList<Address> cc;
    QList<Address> bcc;
    QString subject;
    QString text; // plain text
    QList<OutgoingAttachment> attachments;
    std::optional<MessageRef> source; // the message replied to or forwarded
    // For a forward: the names of the forwarded message's attachments (the service attaches
    // the files itself).
    QStringList forwardedAttachments;
    std::optional<QString> from; // the sending mailbox's address

    // The empty new-message draft every new-message entry point starts from.
    [[nodiscard]] static Draft newMessage() { return Draft{}; }

    // `to`, then `cc`, then `bcc`.
    [[nodiscard]] QList<Address> recipients() const { return to + cc + bcc; }

    // Nothing the user would lose: no recipient, no subject or text beyond white space, no
    // attached file. Forwarded attachments and the sender do not count.
    [[nodiscard]] bool isEmpty() const
    {
        return recipients().isEmpty() && subject.trimmed().isEmpty() && text.trimmed().isEmpty()
            && attachments.isEmpty();
    }

    bool operator==(const Draft &) const = default;
};

} // namespace ostrel
