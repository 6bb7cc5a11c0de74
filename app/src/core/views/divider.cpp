/*
 * Pins the widget to 1 px across and lets it expand along its length, then fills its whole
 * rectangle with a theme colour looked up at each paint, so none is stored.
 */
#include "core/views/divider.h"

#include "core/theme/theme.h"

#include <QPainter>

namespace ostrel {

Divider::Divider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.outlineVariant);
}

} // namespace ostrel
