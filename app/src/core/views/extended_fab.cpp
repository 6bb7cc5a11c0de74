/*
 * Sizes a button from its label and paints it in layers from the bottom up: shadow, container,
 * hover or press tint, icon, label and focus ring. Font and colours come from the theme at each
 * call, and the hover handlers just ask for a repaint.
 */
#include "core/views/extended_fab.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

ExtendedFab::ExtendedFab(IconKind icon, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize ExtendedFab::sizeHint() const
{
    // The terms are left padding, icon, gap, text, right padding and shadow room: an 80 px label
    // gives 156 by 60.
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
    // Shadow room: 2 px around the 56 px container.
    return {16 + 24 + 12 + metrics.horizontalAdvance(text()) + 20 + 4, 56 + 4};
}

void ExtendedFab::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(2, 1, -2, -3);
    painter.setPen(Qt::NoPen);
    // Three stacked shapes fake a blur, from the widest and faintest (i = 3, opacity 0.06) to the
    // tightest and strongest (i = 1, 0.18), each reaching below the body.
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(Theme::withAlpha(c.shadow, 0.06 * (4 - i)));
        painter.drawRoundedRect(body.adjusted(-i + 1, i - 1, i - 1, i), 16 + i, 16 + i);
    }
    QPainterPath path;
    path.addRoundedRect(body, 16, 16);
    painter.fillPath(path, c.primaryContainer);
    if (const double layer = kit::stateOpacity(this, isDown()); layer > 0)
        painter.fillPath(path, Theme::withAlpha(c.onPrimaryContainer, layer));
    painter.drawPixmap(QPointF(body.left() + 16, body.center().y() - 12),
                       Icons::tinted(m_icon, 24, c.onPrimaryContainer, devicePixelRatioF()));
    painter.setFont(theme.font(TextStyle::labelLarge));
    painter.setPen(c.onPrimaryContainer);
    // The text starts after padding, icon and gap: 16 + 24 + 12 = 52.
    painter.drawText(QRectF(body.left() + 52, body.top(), body.width() - 52 - 16, body.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (kit::showsFocus(this) && hasFocus())
        kit::paintFocusRing(painter, body.adjusted(-2, -2, 2, 2), 18, theme);
}

void ExtendedFab::enterEvent(QEnterEvent *event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void ExtendedFab::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace ostrel
