/*
 * Draws and drives a drop-down of addresses as a child of the anchor's window, with no item
 * widgets: rows are plain rectangles from rowRect. showOptions resets highlight and scroll, then
 * places and shows the list; keys arrive through step and chooseCurrent, the mouse through the
 * handlers here. Both routes share m_current and end in chooseCurrent, which hides the list and
 * emits chosen. An event filter on the anchor and its ancestors keeps the position right.
 */
#include "features/compose/presentation/views/suggestion_list.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace ostrel {

// Parent and watched ancestors are those of this moment, so the anchor must already sit in its
// final window.
SuggestionList::SuggestionList(QWidget *anchor)
    : QWidget(anchor->window())
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("recipient-suggestions"));
    setAccessibleName(QStringLiteral("Sugestões"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Otherwise presses and wheel turns on the list could pass on to the window below.
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
    // Follow the input when the window or the compose window around it moves or resizes.
    for (QWidget *w = anchor; w; w = w->parentWidget())
        w->installEventFilter(this);
}

QString SuggestionList::initialOf(const Address &address)
{
    const QString source = address.name.trimmed().isEmpty() ? address.email.trimmed() : address.name.trimmed();
    return source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
}

void SuggestionList::showOptions(const QList<Address> &options)
{
    m_options = options;
    m_current = options.isEmpty() ? -1 : 0;
    m_scroll = 0;
    if (options.isEmpty() || !m_anchor || !m_anchor->isVisible()) {
        hide();
        return;
    }
    _place();
    show();
    raise();
    update();
}

void SuggestionList::_place()
{
    if (!m_anchor)
        return;
    QWidget *host = parentWidget();
    const QPoint topLeft = m_anchor->mapTo(host, QPoint(0, m_anchor->height()));
    const int rowsHeight = int(m_options.size()) * rowHeight;
    const int width = std::min(maxWidth, std::max(240, host->width() - topLeft.x() - 8));
    // One option gives 48 + 8 + 8 = 64; from five on the height stops at 240 + 8 = 248.
    int height = std::min(maxHeight, rowsHeight + 8) + 2 * inset;
    int y = topLeft.y();
    // Open upwards when there is no room below (the input near the bottom of the window).
    if (y + height > host->height() && topLeft.y() - m_anchor->height() - height >= 0)
        y = topLeft.y() - m_anchor->height() - height;
    // If neither side has room the list stays below and is cut at the window's bottom edge; its
    // rows can then be scrolled.
    height = std::min(height, host->height() - y);
    setGeometry(topLeft.x() - inset, y, width + 2 * inset, std::max(height, rowHeight));
}

QRect SuggestionList::rowRect(int index) const
{
    // Row 2 unscrolled starts at 4 + 4 + 96 = 104; a scrolled row may lie outside the widget.
    return QRect(inset, inset + 4 + index * rowHeight - m_scroll, width() - 2 * inset, rowHeight);
}

int SuggestionList::_rowAt(const QPoint &pos) const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (rowRect(i).contains(pos))
            return i;
    }
    return -1;
}

void SuggestionList::step(int delta)
{
    if (m_options.isEmpty())
        return;
    const int n = int(m_options.size());
    // Adding n before the second remainder handles negative steps: with three options, up from 0
    // gives -1, then 2, and down from 2 gives 0. With no highlight, the first row is taken.
    m_current = ((m_current < 0 ? 0 : m_current + delta) % n + n) % n;
    _scrollToCurrent();
    update();
}

void SuggestionList::_scrollToCurrent()
{
    // At full height 232 pixels show rows; the row at index 4 ends at 240, so the scroll becomes
    // 8.
    const int visible = height() - 2 * inset - 8;
    const int top = m_current * rowHeight;
    if (top < m_scroll)
        m_scroll = top;
    else if (top + rowHeight > m_scroll + visible)
        m_scroll = top + rowHeight - visible;
}

bool SuggestionList::chooseCurrent()
{
    if (!isVisible() || m_current < 0 || m_current >= m_options.size())
        return false;
    // A copy, because a receiver of chosen may replace m_options while the signal is being
    // handled.
    const Address address = m_options.at(m_current);
    hide();
    emit chosen(address);
    return true;
}

void SuggestionList::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(m_anchor ? m_anchor.data() : this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A soft shadow for the raised list.
    for (int i = inset; i > 0; --i) {
        // The four shapes overlap, so the shade deepens towards the card; the shift of 2 drops it
        // downwards.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(theme.colors.shadow, 0.05));
        painter.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    painter.setBrush(theme.colors.surfaceContainer);
    painter.drawRoundedRect(card, 8, 8);

    QPainterPath clip;
    clip.addRoundedRect(card, 8, 8);
    painter.setClipPath(clip);
    const QFont title = theme.font(TextStyle::bodyLarge);
    const QFont subtitle = theme.font(TextStyle::bodyMedium);
    QFont initial = theme.font(TextStyle::labelLarge);
    for (int i = 0; i < m_options.size(); ++i) {
        const QRect row = rowRect(i);
        if (!row.intersects(card.toRect()))
            continue;
        const Address &option = m_options.at(i);
        if (i == m_current)
            painter.fillRect(row, Theme::withAlpha(theme.colors.onSurface, 0.10));
        const QRectF avatar(row.left() + 16, row.center().y() - 14 + 1, 28, 28);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors.primaryContainer);
        painter.drawEllipse(avatar);
        painter.setFont(initial);
        painter.setPen(theme.colors.onPrimaryContainer);
        painter.drawText(avatar, Qt::AlignCenter, initialOf(option));

        const int textLeft = int(avatar.right()) + 16;
        const int textWidth = row.right() - 16 - textLeft;
        const bool named = !option.name.isEmpty();
        painter.setFont(title);
        painter.setPen(theme.colors.onSurface);
        const QString first = QFontMetrics(title).elidedText(named ? option.name : option.email,
                                                             Qt::ElideRight, textWidth);
        if (!named) {
            painter.drawText(QRect(textLeft, row.top(), textWidth, row.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, first);
            continue;
        }
        painter.drawText(QRect(textLeft, row.top() + 4, textWidth, 22), Qt::AlignVCenter | Qt::AlignLeft, first);
        painter.setFont(subtitle);
        painter.setPen(theme.colors.onSurfaceVariant);
        painter.drawText(QRect(textLeft, row.top() + 24, textWidth, 20), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(subtitle).elidedText(option.email, Qt::ElideRight, textWidth));
    }
}

void SuggestionList::mouseMoveEvent(QMouseEvent *event)
{
    const int row = _rowAt(event->position().toPoint());
    // Leaving the rows keeps the last highlight, so Enter still has something to take.
    if (row >= 0 && row != m_current) {
        m_current = row;
        update();
    }
}

void SuggestionList::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = _rowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || row < 0)
        return;
    m_current = row;
    chooseCurrent();
}

void SuggestionList::wheelEvent(QWheelEvent *event)
{
    const int visible = height() - 2 * inset - 8;
    const int total = int(m_options.size()) * rowHeight;
    // A usual wheel notch of 120 moves 30 pixels. Rows shorter than the view give a negative
    // limit, raised to 0 so the clamp stays valid.
    m_scroll = std::clamp(m_scroll - event->angleDelta().y() / 4, 0, std::max(0, total - visible));
    update();
}

bool SuggestionList::eventFilter(QObject *, QEvent *event)
{
    if (!isVisible())
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // An ancestor's move shifts the input on the window without giving it a move event, hence
        // the filters on the whole chain.
        _place();
        break;
    case QEvent::Hide:
        hide();
        break;
    default:
        break;
    }
    // The events are only observed; each watched widget still gets them.
    return false;
}

} // namespace ostrel
