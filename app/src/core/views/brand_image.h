#pragma once

#include <QPixmap>
#include <QString>

namespace ostrel {

// Loads a brand image from the resources, taking its "@2x" twin on high-density screens.
class BrandImage
{
public:
    [[nodiscard]] static QPixmap load(const QString &resource, qreal devicePixelRatio);
};

} // namespace ostrel
