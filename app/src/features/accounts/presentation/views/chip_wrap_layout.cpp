/*
 * Places items left to right and starts a new row when the next one would not fit. Measuring and
 * placing share one routine, _arrange: heightForWidth runs it without touching the items, and
 * setGeometry runs it again to move them, so the height reported and the rows drawn agree for the
 * same width. The layout owns its items and deletes them at the end.
 */
#include "features/accounts/presentation/views/chip_wrap_layout.h"

#include <QWidget>

namespace ostrel {

ChipWrapLayout::ChipWrapLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpacing(hSpacing)
    , m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ChipWrapLayout::~ChipWrapLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. This frees the layout
    // items, not the widgets they manage.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ChipWrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *ChipWrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int ChipWrapLayout::heightForWidth(int width) const
{
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize ChipWrapLayout::sizeHint() const
{
    return minimumSize();
}

QSize ChipWrapLayout::minimumSize() const
{
    // Rows can wrap down to one item each, so the minimum is the widest and the tallest single
    // item, plus margins.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void ChipWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int ChipWrapLayout::_arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int height = 0;
    // Rows are gathered first so that a centred row can be shifted as a whole.
    QList<QLayoutItem *> row;
    int rowWidth = 0;
    int rowHeight = 0;
    auto flush = [&] {
        if (row.isEmpty())
            return;
        int x = area.x() + (m_centered ? qMax(0, (area.width() - rowWidth) / 2) : 0);
        for (QLayoutItem *item : row) {
            const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
            x += hint.width() + m_hSpacing;
        }
        // Measured to the bottom of this row, before the gap is added to y, so no spacing trails
        // the last row.
        height = y + rowHeight - area.y();
        y += rowHeight + m_vSpacing;
        row.clear();
        rowWidth = 0;
        rowHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        // Hidden widgets count as empty and leave no gap.
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(qMax(1, area.width()), QWIDGETSIZE_MAX));
        // With width 200, spacing 8 and chips of 90, 90 and 60, the second needs 188 and fits; the
        // third needs 256 and starts a new row. At 32 px high, the total is 32 + 8 + 32 = 72.
        const int needed = row.isEmpty() ? hint.width() : rowWidth + m_hSpacing + hint.width();
        if (!row.isEmpty() && needed > area.width())
            flush();
        rowWidth = row.isEmpty() ? hint.width() : rowWidth + m_hSpacing + hint.width();
        rowHeight = qMax(rowHeight, hint.height());
        row.append(item);
    }
    // The last row has no following item to push it out.
    flush();
    const QMargins margins = contentsMargins();
    return height + margins.top() + margins.bottom();
}

} // namespace ostrel
