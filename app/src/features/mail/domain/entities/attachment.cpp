/*
 * Decides whether an attachment counts as an image and words its size for display. Both methods
 * only read the fields of the attachment and keep no state between calls.
 */
#include "features/mail/domain/entities/attachment.h"

#include <QStringList>

#include <cmath>

namespace ostrel {

bool Attachment::isImage() const
{
    static const QStringList types = {
        QStringLiteral("image/png"),  QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
        QStringLiteral("image/gif"),  QStringLiteral("image/webp"), QStringLiteral("image/bmp"),
    };
    static const QStringList extensions = {
        QStringLiteral(".png"), QStringLiteral(".jpg"),  QStringLiteral(".jpeg"),
        QStringLiteral(".gif"), QStringLiteral(".webp"), QStringLiteral(".bmp"),
    };
    if (types.contains(contentType.toLower()))
        return true;
    // The name decides when the content type is missing or general, so "Foto.JPG" counts as an
    // image even with an empty type.
    const QString name = filename.toLower();
    for (const QString &extension : extensions) {
        if (name.endsWith(extension))
            return true;
    }
    return false;
}

QString Attachment::sizeLabel() const
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * 1024;
    if (size < kKiB)
        return QStringLiteral("%1 B").arg(size);
    if (size >= kMiB)
        return QStringLiteral("%1 MB").arg(QString::number(double(size) / double(kMiB), 'f', 1));
    // Kilobytes are rounded to the nearest whole number: 1536 bytes give 1.5 and so "2 KB", while
    // 5767168 bytes took the branch above as "5.5 MB".
    return QStringLiteral("%1 KB").arg(qint64(std::llround(double(size) / double(kKiB))));
}

} // namespace ostrel
