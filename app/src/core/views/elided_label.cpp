/*
 * Paints the text itself, cutting it to the current width at each paint while text() keeps the
 * full string.
 */
#include "core/views/elided_label.h"

#include <QPainter>

namespace ostrel {

ElidedLabel::ElidedLabel(const QString &text, TextStyle style, Tone tone, QWidget *parent)
    : Label(text, style, tone, parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis plus 2 px, not for the text; this is what lets a layout squeeze the
    // label below its full width.
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) + 2, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment() | Qt::TextSingleLine),
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace ostrel
