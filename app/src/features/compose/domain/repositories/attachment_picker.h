#pragma once

#include <exception>
#include <limits>

#include "features/compose/domain/entities/outgoing_attachment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace ostrel {

// Lets the user choose files to attach.
// The chosen files would not fit in the room left for attachments.
class AttachmentsTooLarge : public std::exception
{
public:
    const char *what() const noexcept override { return "attachments too large"; }
};

class AttachmentPicker
{
public:
    virtual ~AttachmentPicker() = default;

    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

    // The chosen files, read whole; empty when the user chose nothing. Files that take more
    // than `room` bytes together on disk are refused unread (AttachmentsTooLarge): a file of
    // several gigabytes must never be loaded to find that out. Throws Failure when a chosen
    // file cannot be read or held in memory (then nothing of the choice is given).
    virtual QCoro::Task<QList<OutgoingAttachment>> pick(qint64 room = unlimited) = 0;

    // The MIME type for a file name, by its last extension without regard to case;
    // "application/octet-stream" when unknown.
    [[nodiscard]] static QString contentTypeFor(const QString &filename);
};

} // namespace ostrel
