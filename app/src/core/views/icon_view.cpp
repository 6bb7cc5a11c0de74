/*
 * Shows one icon at a fixed square size. The tone is kept as a name and turned into a theme colour
 * at each paint, unless setColor() has supplied an explicit one.
 */
#include "core/views/icon_view.h"

#include <QPainter>

namespace ostrel {

IconView::IconView(IconKind icon, int size, Label::Tone tone, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_size(size)
    , m_tone(tone)
{
    setFixedSize(size, size);
}

void IconView::setIcon(IconKind icon, IconStyle style)
{
    m_icon = icon;
    m_style = style;
    update();
}

void IconView::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    // Also the colour for a tone that has no case below.
    QColor color = c.onSurfaceVariant;
    switch (m_tone) {
    case Label::Tone::onSurface: color = c.onSurface; break;
    case Label::Tone::onSurfaceVariant: color = c.onSurfaceVariant; break;
    case Label::Tone::primary: color = c.primary; break;
    case Label::Tone::error: color = c.error; break;
    case Label::Tone::outline: color = c.outline; break;
    case Label::Tone::inverseOnSurface: color = c.inverseOnSurface; break;
    case Label::Tone::onPrimaryContainer: color = c.onPrimaryContainer; break;
    }
    QPainter painter(this);
    // The explicit colour wins over the tone; passing an empty optional to setColor() returns to
    // the tone. The pixmap is made at m_size, so it fills the widget from its corner.
    painter.drawPixmap(0, 0, Icons::tinted(m_icon, m_size, m_color.value_or(color), devicePixelRatioF(), m_style));
}

} // namespace ostrel
