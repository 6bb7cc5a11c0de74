#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// A file the user attached, read whole when it was attached.
struct OutgoingAttachment
{
    QString filename; // without directories
    QString contentType;
    QByteArray bytes;

    // Compares the content by length only: drafts are compared on every edit and attachments
    // may be megabytes long.
    bool operator==(const OutgoingAttachment &other) const
    {
        return filename == other.filename && contentType == other.contentType
            && bytes.size() == other.bytes.size();
    }
};

} // namespace ostrel
