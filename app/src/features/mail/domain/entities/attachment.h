#pragma once

#include <QString>

namespace ostrel {

struct Attachment
{
    qint64 index = 0; // position used to download it
    QString filename = QStringLiteral("anexo");
    QString contentType;
    qint64 size = 0; // bytes
    bool isInline = false; // shown inside the body (JSON "inline")

    // By content type, or else by file extension; both compared without regard to case.
    [[nodiscard]] bool isImage() const;
    // "512 B", "2 KB", "5.5 MB".
    [[nodiscard]] QString sizeLabel() const;

    bool operator==(const Attachment &) const = default;
};

} // namespace ostrel
