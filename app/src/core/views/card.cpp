/*
 * Paints a rounded container in one of three looks behind the card's children. The contents
 * margins and the inset of the painted shape belong together: change one and the other has to
 * follow.
 */
#include "core/views/card.h"

#include "core/theme/theme.h"

#include <QPainter>

namespace ostrel {

Card::Card(Variant variant, QWidget *parent)
    : QFrame(parent)
    , m_variant(variant)
{
    // Half a pixel more than the painted shape's inset on each side, so children clear the border.
    setContentsMargins(2, 2, 2, 3);
}

void Card::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -2.5);
    switch (m_variant) {
    case Variant::elevated:
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(c.shadow, 0.10));
        // Half a pixel larger all round and 1.5 px lower, the shadow reaches 2 px below the shape.
        // The shape's bottom inset of 2.5 px leaves room for it inside the widget.
        painter.drawRoundedRect(shape.translated(0, 1.5).adjusted(-0.5, -0.5, 0.5, 0.5), 12.5, 12.5);
        painter.setBrush(c.surfaceContainerLow);
        painter.drawRoundedRect(shape, 12, 12);
        break;
    case Variant::filled:
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.surfaceContainerHighest);
        painter.drawRoundedRect(shape, 12, 12);
        break;
    case Variant::outlined:
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.setBrush(c.surface);
        painter.drawRoundedRect(shape, 12, 12);
        break;
    }
}

} // namespace ostrel
