#pragma once

#include "features/compose/domain/entities/outgoing_attachment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace ostrel {

// Lets the user choose files to attach.
class AttachmentPicker
{
public:
    virtual ~AttachmentPicker() = default;

    // The chosen files, read whole; empty when the user chose nothing. Throws Failure when a
    // chosen file cannot be read (then nothing of the choice is given).
    virtual QCoro::Task<QList<OutgoingAttachment>> pick() = 0;

    // The MIME type for a file name, by its last extension without regard to case;
    // "application/octet-stream" when unknown.
    [[nodiscard]] static QString contentTypeFor(const QString &filename);
};

} // namespace ostrel
