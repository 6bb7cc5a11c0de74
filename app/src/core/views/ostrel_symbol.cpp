#include "core/views/ostrel_symbol.h"

#include "core/views/brand_image.h"
#include "core/views/tooltip.h"

#include <QPainter>

namespace ostrel {

OstrelSymbol::OstrelSymbol(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("ostrel-symbol"));
    setAccessibleName(QStringLiteral("Ostrel"));
    setFixedSize(size, size);
    Tooltip::install(this);
}

void OstrelSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 2x image is sharper at every size above half the 1x one.
    const qreal ratio = m_size > 128 ? devicePixelRatioF() * 2 : devicePixelRatioF();
    painter.drawPixmap(rect(), BrandImage::load(QString::fromLatin1(asset), ratio));
}

} // namespace ostrel
