/*
 * Measures and places with one routine, _arrange(): heightForWidth() runs it dry and setGeometry()
 * runs it with apply set, so both follow the same wrapping rules. Items gather in a line and get
 * their geometry when it is flushed, because centring needs the line's final height and width.
 */
#include "core/views/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace ostrel {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setCentered(bool centered)
{
    m_centered = centered;
    invalidate();
}

void FlowLayout::setFiller(QWidget *widget)
{
    m_filler = widget;
    invalidate();
}

FlowLayout::~FlowLayout()
{
    // The layout owns the item wrappers, not the widgets inside them.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    // Putting an item straight into the list bypasses QLayout::addWidget(), so the widget must be
    // adopted here.
    addChildWidget(widget);
    m_items.insert(std::clamp(index, 0, int(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Null past the end is how Qt's layout code knows to stop iterating.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The widest item counts, not the sum, since rows can wrap down to one item each.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
        int x;
    };
    QList<Placed> line;
    int y = area.top();
    int x = area.left();
    int lineHeight = 0;
    // Reads y and lineHeight by reference, so it must run before they move on to the next line.
    auto flush = [&] {
        if (apply && !line.isEmpty()) {
            const int used = line.last().x + line.last().size.width() - area.left();
            const int shift = m_centered ? std::max(0, (area.width() - used) / 2) : 0;
            for (const Placed &placed : line)
                placed.item->setGeometry(QRect(QPoint(placed.x + shift, y + (lineHeight - placed.size.height()) / 2),
                                               placed.size));
        }
        line.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        const bool fills = m_filler && item->widget() == m_filler;
        // The filler is tested for wrapping at its minimum width and stretched only after its line
        // is settled.
        if (fills)
            size.setWidth(item->minimumSize().width());
        size.setWidth(std::min(size.width(), std::max(1, area.width())));
        // QRect::right() is left + width - 1, hence the + 1: in a 100 px area, a 40 px item at x =
        // 60 still fits. A line's first item never wraps.
        if (!line.isEmpty() && x + size.width() > area.right() + 1) {
            flush();
            y += lineHeight + m_vSpacing;
            x = area.left();
            lineHeight = 0;
        }
        if (fills)
            size.setWidth(std::max(size.width(), area.right() + 1 - x));
        line.append({item, size, x});
        x += size.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    flush();
    return y + lineHeight - rect.top() + contentsMargins().bottom();
}

} // namespace ostrel
