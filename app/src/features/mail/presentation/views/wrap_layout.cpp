/*
 * Flows items into rows, with one routine, _arrange, both measuring and placing them. Qt asks
 * heightForWidth for the height at a given width, which runs _arrange without moving anything, and
 * setGeometry later runs it again to place the items. Sharing the routine keeps the promised
 * height and the real rows in step.
 */
#include "features/mail/presentation/views/wrap_layout.h"

#include <QWidget>

namespace ostrel {

WrapLayout::WrapLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items; takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int WrapLayout::heightForWidth(int width) const
{
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const
{
    // The preferred size is one unwrapped row: widths of 40 and 60 with a gap of 8 ask for 108.
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (width > 0 ? m_gap : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrapLayout::minimumSize() const
{
    // Large enough for the widest and the tallest item alone, because rows can break between any
    // two items.
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int WrapLayout::_arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    QList<QLayoutItem *> row;
    // An item wider than the row (a long sentence) gets the row's width and, when it wraps its
    // text, the height for that width.
    auto sizeOf = [&](QLayoutItem *item) {
        const QSize hint = item->sizeHint();
        const int width = std::min(hint.width(), std::max(area.width(), 1));
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
        return QSize(width, height);
    };
    // Places the collected row at the current y. It must run before y and rowHeight move on, since
    // it captures both by reference and centres with them: a 20 high item in a 32 high row sits 6
    // lower.
    auto place = [&] {
        int left = area.x();
        for (QLayoutItem *item : row) {
            const QSize size = sizeOf(item);
            if (apply)
                item->setGeometry(QRect(left, y + (rowHeight - size.height()) / 2, size.width(), size.height()));
            left += size.width() + m_gap;
        }
        row.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = sizeOf(item);
        // QRect::right() is x + width - 1, hence the + 1. With width 100, gap 8 and three items of
        // 40, x goes 0, 48, 96; the third would end at 136 and wraps. An item that is first in its
        // row never wraps, so no row stays empty.
        if (!row.isEmpty() && x + hint.width() > area.right() + 1) {
            place();
            y += rowHeight + m_gap;
            x = area.x();
            rowHeight = 0;
        }
        row.append(item);
        x += hint.width() + m_gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // The loop places a row only when the next one starts, so the last is still waiting here.
    place();
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace ostrel
