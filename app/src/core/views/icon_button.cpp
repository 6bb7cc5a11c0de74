/*
 * Draws a round button whose look is worked out afresh at each paint from the variant, the
 * checked, enabled and pointer states and the theme. The setters store a value and request a
 * repaint, and setCompact() also tells the layout that the size changed. Tooltip events are taken
 * over in event() and passed to Tooltip, while other events go on to QAbstractButton.
 */
#include "core/views/icon_button.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

IconButton::IconButton(IconKind icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTooltipText(tooltip);
    // qOverload<>() picks the update() without arguments from its overloads; without it the
    // connection is ambiguous.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void IconButton::setIconKind(IconKind icon, IconStyle style)
{
    m_icon = icon;
    m_style = style;
    update();
}

void IconButton::setTooltipText(const QString &tooltip)
{
    setToolTip(tooltip);
    // The button has no text, so the tooltip doubles as the name that screen readers announce.
    setAccessibleName(tooltip);
}

void IconButton::setVariant(Variant variant)
{
    m_variant = variant;
    update();
}

void IconButton::setIconSize(int size)
{
    m_iconSize = size;
    update();
}

void IconButton::setCompact(bool compact)
{
    m_compact = compact;
    // Only an icon at 24 shrinks, so another chosen size is kept. Leaving compact mode does not
    // bring 24 back.
    if (compact && m_iconSize == 24)
        m_iconSize = 20;
    updateGeometry();
    update();
}

void IconButton::setIconColor(std::optional<QColor> color)
{
    m_iconColor = std::move(color);
    update();
}

QSize IconButton::sizeHint() const
{
    // An icon of 24 gives 40 and one of 32 gives 48; compact is 32 whatever the icon size.
    const int side = m_compact ? 32 : qMax(40, m_iconSize + 16);
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const QRectF circle(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    const bool selected = isCheckable() && isChecked();

    QColor container = Qt::transparent;
    // The custom colour is the starting point, but the filled variant and a selected outlined
    // button replace it below, while tonal keeps it.
    QColor content = m_iconColor.value_or(selected ? c.primary : c.onSurfaceVariant);
    switch (m_variant) {
    case Variant::filled:
        // A button that cannot be checked has no unselected state, so it takes the strong colours.
        container = (!isCheckable() || selected) ? c.primary : c.surfaceContainerHighest;
        content = (!isCheckable() || selected) ? c.onPrimary : c.primary;
        break;
    case Variant::tonal:
        container = (!isCheckable() || selected) ? c.secondaryContainer : c.surfaceContainerHighest;
        content = m_iconColor.value_or((!isCheckable() || selected) ? c.onSecondaryContainer : c.onSurfaceVariant);
        break;
    case Variant::outlined:
        if (selected) {
            container = c.inverseSurface;
            content = c.inverseOnSurface;
        }
        break;
    case Variant::standard:
        break;
    }
    // Must follow the switch, as it overrides the variant's colours. A variant without a container
    // stays without one.
    if (!isEnabled()) {
        content = theme.disabledContent();
        if (container != Qt::transparent)
            container = Theme::withAlpha(c.onSurface, Theme::disabledContainerOpacity);
    }
    QPainterPath path;
    // The half pixel inset keeps the 1 px outline, which straddles the path, inside the widget.
    path.addEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (container != Qt::transparent)
        painter.fillPath(path, container);
    // The tint uses the content colour over the container, so it contrasts in every variant and is
    // drawn before the icon.
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillPath(path, Theme::withAlpha(content, layer));
    if (m_variant == Variant::outlined && !selected) {
        painter.setPen(QPen(c.outline, 1));
        painter.drawPath(path);
    }
    const QPointF topLeft(circle.center().x() - m_iconSize / 2.0, circle.center().y() - m_iconSize / 2.0);
    // Selection swaps outlined artwork for filled; a style already set to filled stays as it is.
    const IconStyle style = selected && m_style == IconStyle::outlined ? IconStyle::filled : m_style;
    painter.drawPixmap(topLeft, Icons::tinted(m_icon, m_iconSize, content, devicePixelRatioF(), style));
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, circle.adjusted(3.5, 3.5, -3.5, -3.5), side / 2 - 3.5, theme);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        // animateClick() shows the button pressed for a moment before it clicks, giving keyboard
        // users the same feedback as a mouse press.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool IconButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        Tooltip::showFor(this, toolTip());
        // Reporting the event as handled keeps Qt's built-in tooltip from appearing as well.
        return true;
    }
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    if (event->type() == QEvent::HoverLeave || event->type() == QEvent::MouseButtonPress)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

} // namespace ostrel
