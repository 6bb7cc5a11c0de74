/*
 * Draws a chip over QAbstractButton, with a second target inside it when it is removable.
 * removeRect() places that control for the painting as well as for the hit tests, and
 * mousePressEvent() and hitButton() together keep presses on it from clicking the chip. Icon,
 * check mark and remove control all change the width, so their changes ask for a new layout as
 * well as a repaint. sizeHint() and paintEvent() repeat the same spacings and must be changed
 * together.
 */
#include "core/views/chip.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

Chip::Chip(Kind kind, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(label);
    setAccessibleName(label);
    // Only filter chips can be checked, so the selected look never applies to the other kinds.
    setCheckable(kind == Kind::filter);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Selecting a chip without an icon adds the check mark and so widens it.
    connect(this, &QAbstractButton::toggled, this, [this] {
        updateGeometry();
        update();
    });
}

void Chip::setLeadingIcon(std::optional<IconKind> icon, std::optional<QColor> color)
{
    m_icon = icon;
    m_iconColor = std::move(color);
    updateGeometry();
    update();
}

void Chip::setRemovable(bool removable)
{
    m_removable = removable;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
    const bool leading = m_icon.has_value() || (isCheckable() && isChecked());
    // Each side takes 34 px with a symbol (8 + 18 + 8) or 16 px without, plus 2 px to spare. A 50
    // px label gives 84 px, and 102 px once a filter chip shows its check mark.
    int width = metrics.horizontalAdvance(text()) + (leading ? 8 + 18 + 8 : 16) + (m_removable ? 8 + 18 + 8 : 16) + 2;
    return {width, 32};
}

QRect Chip::removeRect() const
{
    // An empty rectangle; the hit tests check m_removable first, because widening it by 4 px would
    // give it an area.
    if (!m_removable)
        return {};
    // 8 px in from the right edge and centred in height: a 100 by 32 px chip has it at 74, 7.
    return {width() - 8 - 18, (height() - 18) / 2, 18, 18};
}

void Chip::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 px outline falls on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = isCheckable() && isChecked();
    QPainterPath path;
    path.addRoundedRect(shape, 8, 8);
    QColor content = selected ? c.onSecondaryContainer : c.onSurfaceVariant;
    if (!isEnabled())
        content = theme.disabledContent();
    if (selected)
        painter.fillPath(path, isEnabled() ? c.secondaryContainer : Theme::withAlpha(c.onSurface, 0.12));
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillPath(path, Theme::withAlpha(content, layer));
    // A selected chip is marked by its container and has no outline.
    if (!selected) {
        painter.setPen(QPen(isEnabled() ? c.outlineVariant : Theme::withAlpha(c.onSurface, 0.12), 1));
        painter.drawPath(path);
    }
    qreal x = 16;
    // A caller's icon takes the place of the check mark, so selection then shows only in the
    // colours.
    if (selected && !m_icon) {
        painter.drawPixmap(QPointF(8, (height() - 18) / 2.0), Icons::tinted(IconKind::check, 18, content, devicePixelRatioF()));
        x = 8 + 18 + 8;
    } else if (m_icon) {
        const QColor iconColor = m_iconColor.value_or(selected ? content : c.primary);
        painter.drawPixmap(QPointF(8, (height() - 18) / 2.0), Icons::tinted(*m_icon, 18, iconColor, devicePixelRatioF()));
        x = 8 + 18 + 8;
    }
    painter.setPen(content);
    painter.setFont(theme.font(TextStyle::labelLarge));
    // Leaves the room sizeHint() reserved on the right; a label that still does not fit is cut
    // with an ellipsis.
    const qreal right = m_removable ? width() - 8 - 18 - 8 : width() - 16;
    painter.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, int(right - x)));
    if (m_removable)
        painter.drawPixmap(removeRect().topLeft(), Icons::tinted(IconKind::close, 18, content, devicePixelRatioF()));
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, shape.adjusted(3, 3, -3, -3), 5, theme);
}

void Chip::keyPressEvent(QKeyEvent *event)
{
    // Delete and Backspace ask for removal and go no further. The chip only emits the signal;
    // taking it away is up to the receiver.
    if (m_removable && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        emit removeRequested();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Chip::mousePressEvent(QMouseEvent *event)
{
    // The 4 px slack makes the 18 px control a 26 px target. Removal is requested on the press,
    // and skipping the base class keeps the chip from going down and clicking on release.
    if (m_removable && removeRect().adjusted(-4, -4, 4, 4).contains(event->position().toPoint())
        && event->button() == Qt::LeftButton) {
        emit removeRequested();
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

bool Chip::hitButton(const QPoint &pos) const
{
    // Covers a press that began on the chip and is released over the control: the base class asks
    // here before it clicks. The slack has to match mousePressEvent().
    if (m_removable && removeRect().adjusted(-4, -4, 4, 4).contains(pos))
        return false;
    return QAbstractButton::hitButton(pos);
}

bool Chip::event(QEvent *event)
{
    // Returning true without calling the base class keeps Qt's own tooltip from showing as well.
    if (event->type() == QEvent::ToolTip) {
        Tooltip::showFor(this, toolTip());
        return true;
    }
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    if (event->type() == QEvent::HoverLeave)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

} // namespace ostrel
