/*
 * Draws the logo image stretched over a widget whose fixed size already has the image's
 * proportions.
 */
#include "core/views/ostrel_logo.h"

#include "core/views/brand_image.h"

#include <QImageReader>
#include <QPainter>

namespace ostrel {

OstrelLogo::OstrelLogo(int height, QWidget *parent)
    : QWidget(parent)
    , m_height(height)
    , m_imageSize(QImageReader(QString::fromLatin1(asset)).size())
{
    setObjectName(QStringLiteral("ostrel-logo"));
    setAccessibleName(QStringLiteral("Ostrel Mail"));
    setFixedSize(sizeHint());
}

QSize OstrelLogo::sizeHint() const
{
    // An unreadable image gives a square, which also avoids dividing by zero. A 300 × 100 image at
    // height 120 gives 360 × 120.
    if (!m_imageSize.isValid() || m_imageSize.height() == 0)
        return {m_height, m_height};
    return {qRound(m_height * double(m_imageSize.width()) / m_imageSize.height()), m_height};
}

void OstrelLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), BrandImage::load(QString::fromLatin1(asset), devicePixelRatioF()));
}

} // namespace ostrel
