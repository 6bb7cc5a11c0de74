/*
 * Derives a MIME type from a file name alone, without opening the file, through a fixed table
 * keyed by extension, with a generic binary type for whatever the table lacks.
 */
#include "features/compose/domain/repositories/attachment_picker.h"

#include <QHash>

namespace ostrel {

QString AttachmentPicker::contentTypeFor(const QString &filename)
{
    // Built on the first call and shared by later ones. Keys must be lower case and without the
    // dot, because the extension is lower-cased before the lookup.
    static const QHash<QString, QString> types = {
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
    };
    // The last dot decides: "report.final.PDF" gives "pdf", while "archive.tar.gz" gives "gz",
    // which has no entry and so gets the default type.
    const qsizetype dot = filename.lastIndexOf(u'.');
    // A name without a dot, or with nothing after its last dot, gives an empty extension, which
    // matches no key.
    const QString extension = dot < 0 ? QString() : filename.mid(dot + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

} // namespace ostrel
