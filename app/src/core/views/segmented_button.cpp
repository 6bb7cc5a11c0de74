/*
 * Draws a row of equal segments inside one pill shape, with one of them selected. Clicks and arrow
 * keys go through _choose, which alone emits selectionChanged; setSelected changes the selection
 * silently, so code can restore a value without triggering its own handler. Painting and hit
 * testing both use segmentRect, so the visible cells are the clickable ones.
 */
#include "core/views/segmented_button.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

SegmentedButton::SegmentedButton(std::vector<Segment> segments, QWidget *parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(selected());
}

// An unknown value leaves the selection as it was, and with duplicate values the first match wins.
void SegmentedButton::setSelected(const QString &value)
{
    for (int i = 0; i < count(); ++i) {
        if (m_segments[static_cast<std::size_t>(i)].value == value) {
            m_selected = i;
            setAccessibleName(m_segments[static_cast<std::size_t>(i)].label);
            update();
            return;
        }
    }
}

QString SegmentedButton::selected() const
{
    return m_segments.empty() ? QString() : m_segments[static_cast<std::size_t>(m_selected)].value;
}

QSize SegmentedButton::sizeHint() const
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
    int widest = 0;
    for (const Segment &s : m_segments)
        widest = qMax(widest, metrics.horizontalAdvance(s.label) + 12 + 18 + 8 + 12);
    return {qMax(48, widest) * count(), 40};
}

QRect SegmentedButton::segmentRect(int index) const
{
    const double w = double(width()) / qMax(1, count());
    // Each width is the difference of two rounded edges, so neighbours meet without gaps or
    // overlap and the remainder is spread out: 100 px over three segments gives 33, 33 and 34.
    return QRect(int(index * w), 0, int((index + 1) * w) - int(index * w), height());
}

void SegmentedButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, r, r);
    painter.setFont(theme.font(TextStyle::labelLarge));
    for (int i = 0; i < count(); ++i) {
        const Segment &s = m_segments[static_cast<std::size_t>(i)];
        const QRectF cell = segmentRect(i);
        QPainterPath cellPath;
        cellPath.addRect(cell);
        // Intersecting with the pill rounds the outer corners of the first and last cells, while
        // inner edges stay straight.
        const QPainterPath clipped = shape.intersected(cellPath);
        const bool on = i == m_selected;
        if (on)
            painter.fillPath(clipped, c.secondaryContainer);
        if (i == m_hovered && isEnabled())
            painter.fillPath(clipped, Theme::withAlpha(on ? c.onSecondaryContainer : c.onSurface, Theme::hoverOpacity));
        const QColor content = !isEnabled() ? theme.disabledContent() : (on ? c.onSecondaryContainer : c.onSurface);
        const QFontMetrics metrics(painter.font());
        // A selected segment always shows an icon: its own if it has one, otherwise the check
        // mark.
        const bool icon = on || s.icon.has_value();
        const int textWidth = metrics.horizontalAdvance(s.label);
        const qreal total = textWidth + (icon ? 18 + 8 : 0);
        // Icon and label are centred as one block. In a 110 px cell, a 60 px label with an icon
        // makes 86, so the block starts 12 px in.
        qreal x = cell.center().x() - total / 2;
        if (icon) {
            const IconKind kind = s.icon.value_or(IconKind::check);
            painter.drawPixmap(QPointF(x, cell.center().y() - 9),
                               Icons::tinted(on && !s.icon ? IconKind::check : kind, 18, content, devicePixelRatioF()));
            x += 26;
        }
        painter.setPen(content);
        painter.drawText(QRectF(x, cell.top(), textWidth + 2, cell.height()), Qt::AlignVCenter | Qt::AlignLeft, s.label);
        // Drawn after this cell's fill and later than the previous cell's, so neither covers the
        // divider. The half pixel puts the 1 px line on a single column.
        if (i > 0) {
            painter.setPen(QPen(c.outline, 1));
            painter.drawLine(QPointF(cell.left() + 0.5, outer.top()), QPointF(cell.left() + 0.5, outer.bottom()));
        }
    }
    // The outline comes after the cells, because their fills would cover its inner half. A
    // disabled control gets a fainter one.
    painter.setPen(QPen(isEnabled() ? c.outline : Theme::withAlpha(c.onSurface, 0.12), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (kit::showsFocus(this)) {
        // The focus frame sits inside the selected segment, 3 px from its edges, so it needs no
        // space outside the widget.
        const QRectF cell = QRectF(segmentRect(m_selected)).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(c.secondary, 2));
        painter.drawRoundedRect(cell, 6, 6);
    }
}

void SegmentedButton::_choose(int index)
{
    // The range check makes the arrow keys stop at the ends instead of wrapping: Left on segment 0
    // asks for -1 and is ignored. Choosing the selected segment again emits nothing.
    if (index < 0 || index >= count() || index == m_selected)
        return;
    m_selected = index;
    setAccessibleName(m_segments[static_cast<std::size_t>(index)].label);
    update();
    emit selectionChanged(selected());
}

// The selection changes on press, not on release.
void SegmentedButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()))
            _choose(i);
    }
}

void SegmentedButton::mouseMoveEvent(QMouseEvent *event)
{
    // Stays -1 when the pointer is over no segment, which clears the highlight. Repainting only on
    // a change avoids a paint for each mouse move.
    int hovered = -1;
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint()))
            hovered = i;
    }
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void SegmentedButton::leaveEvent(QEvent *)
{
    m_hovered = -1;
    update();
}

void SegmentedButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: _choose(m_selected - 1); return;
    case Qt::Key_Right:
    case Qt::Key_Down: _choose(m_selected + 1); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace ostrel
