/*
 * Picks between a PNG resource and its "@2x" twin by pixel ratio, using the plain image when no
 * twin exists.
 */
#include "core/views/brand_image.h"

#include <QFile>

namespace ostrel {

QPixmap BrandImage::load(const QString &resource, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        QString twin = resource;
        twin.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
        if (QFile::exists(twin)) {
            QPixmap pixmap(twin);
            // Two image pixels per layout unit, so a 240 px twin is laid out at 120.
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return QPixmap(resource);
}

} // namespace ostrel
