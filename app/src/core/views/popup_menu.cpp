/*
 * Lays out a list of entries as rows in a popup window and reports the chosen one. Entries are
 * added first, then popup places and shows the window; sizeHint, entryRect and painting share
 * _heightOf, so drawing and hit testing agree. Mouse and keys move one highlighted index, and both
 * choose through _choose, which closes the menu before it emits. The widget deletes itself on
 * closing, so a menu serves for one showing.
 */
#include "core/views/popup_menu.h"

#include "core/theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace ostrel {

namespace {
constexpr int kPadding = 8;
}

PopupMenu::PopupMenu(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    // The window is rectangular; without translucency the corners outside the rounded surface
    // would be painted.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // Move events must arrive without a button held, or the highlight would not follow the
    // pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_WindowPropagation);
    setFocusPolicy(Qt::StrongFocus);
}

void PopupMenu::add(Entry entry)
{
    m_entries.push_back(std::move(entry));
    resize(sizeHint());
}

void PopupMenu::addEntry(const QString &value, const QString &label, std::optional<IconKind> icon)
{
    add(Entry{value, label, icon, std::nullopt, true, false, false, false});
}

void PopupMenu::addHeader(const QString &label, std::optional<IconKind> icon, std::optional<QColor> color)
{
    add(Entry{QString(), label, icon, color, false, true, false, false});
}

void PopupMenu::addDisabled(const QString &label)
{
    add(Entry{QString(), label, std::nullopt, std::nullopt, false, false, false, false});
}

void PopupMenu::addDivider()
{
    add(Entry{QString(), QString(), std::nullopt, std::nullopt, false, false, true, false});
}

void PopupMenu::setRowHeight(int height)
{
    m_rowHeight = height;
    resize(sizeHint());
}

// Headers are 16 px lower than entries but at least 28: a row height of 48 gives 32, and 40 gives
// 28, not 24. Dividers ignore the row height.
int PopupMenu::_heightOf(const Entry &entry) const
{
    if (entry.divider)
        return 17;
    if (entry.header)
        return qMax(28, m_rowHeight - 16);
    return m_rowHeight;
}

// Adds up the rows above, below the top padding. After a 48 px entry and a divider, the third row
// starts at 8 + 48 + 17 = 73. The index must be valid, as it is not checked.
QRect PopupMenu::entryRect(int index) const
{
    int y = kPadding;
    for (int i = 0; i < index; ++i)
        y += _heightOf(m_entries[static_cast<std::size_t>(i)]);
    return {0, y, width(), _heightOf(m_entries[static_cast<std::size_t>(index)])};
}

QSize PopupMenu::sizeHint() const
{
    const Theme &theme = Theme::of(parentWidget());
    const QFontMetrics metrics(theme.font(TextStyle::labelLarge));
    int width = 112;
    int height = kPadding * 2;
    for (const Entry &e : m_entries) {
        // Left margin, optional icon with its gap, label, right margin and 8 px to spare: a 100 px
        // label with an icon needs 168. The result stays between 112 and 360, and longer labels
        // are elided when painted.
        width = qMax(width, 12 + (e.icon ? 24 + 12 : 0) + metrics.horizontalAdvance(e.label) + 12 + 8);
        height += _heightOf(e);
    }
    return {qMin(width, 360), height};
}

bool PopupMenu::_choosable(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    const Entry &e = m_entries[static_cast<std::size_t>(index)];
    return e.enabled && !e.header && !e.divider;
}

void PopupMenu::popup(const QPoint &globalPos)
{
    // The size must be final before the position is bounded, since the bounds subtract it. On a
    // screen whose right edge is 1919, a 200 px menu starts at 1719 at most. Without a parent
    // there is no screen to consult and the position is used as given.
    resize(sizeHint());
    QPoint at = globalPos;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left(), at.x(), area.right() - width()));
        at.setY(qBound(area.top(), at.y(), area.bottom() - height()));
    }
    move(at);
    show();
    setFocus(Qt::PopupFocusReason);
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(parentWidget());
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withAlpha(c.shadow, 0.12));
    // The shadow reaches the bottom edge while the surface above it stops 1.5 px short, so a thin
    // strip shows underneath.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), 6, 6);
    painter.setBrush(c.surfaceContainer);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), 4, 4);
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        const Entry &e = m_entries[static_cast<std::size_t>(i)];
        const QRect r = entryRect(i);
        if (e.divider) {
            painter.fillRect(QRect(0, r.center().y(), width(), 1), c.outlineVariant);
            continue;
        }
        if (i == m_current && _choosable(i))
            painter.fillRect(r.adjusted(0, 0, 0, 0), Theme::withAlpha(c.onSurface, Theme::hoverOpacity));
        // An entry's own colour tints its icon, but reaches the label only in a header.
        QColor content = e.header ? e.color.value_or(c.onSurfaceVariant)
                                  : (e.enabled ? c.onSurface : theme.disabledContent());
        int x = 12;
        if (e.icon) {
            const QColor iconColor = e.color.value_or(e.enabled || e.header ? c.onSurfaceVariant : theme.disabledContent());
            painter.drawPixmap(QPointF(x, r.center().y() - 11.5),
                               Icons::tinted(*e.icon, 24, iconColor, devicePixelRatioF(),
                                             e.checked ? IconStyle::filled : IconStyle::outlined));
            x += 24 + 12;
        }
        QFont font = theme.font(e.header ? TextStyle::labelMedium : TextStyle::labelLarge);
        if (e.header)
            font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(content);
        painter.drawText(QRect(x, r.top(), width() - x - 12, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(e.label, Qt::ElideRight, width() - x - 12));
    }
}

void PopupMenu::_move(int step)
{
    const int n = static_cast<int>(m_entries.size());
    int index = m_current;
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative and wraps at the ends: with four
        // entries, Down from 3 gives (3 + 1 + 4) % 4 = 0. Unchoosable rows are stepped over, and
        // after n tries without a match the highlight stays put. An empty menu never gets to the
        // division.
        index = (index + step + n) % n;
        if (_choosable(index)) {
            m_current = index;
            update();
            return;
        }
    }
}

void PopupMenu::_choose(int index)
{
    if (!_choosable(index))
        return;
    // Copied first, so the signal does not depend on the entries once the menu has closed. Closing
    // only schedules the deletion, so emitting afterwards still works.
    const QString value = m_entries[static_cast<std::size_t>(index)].value;
    close();
    emit chosen(value);
}

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down: _move(1); return;
    case Qt::Key_Up: _move(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: _choose(m_current); return;
    case Qt::Key_Escape: close(); return;
    default: QWidget::keyPressEvent(event);
    }
}

// Over a header, divider or disabled row, the last highlight remains.
void PopupMenu::mouseMoveEvent(QMouseEvent *event)
{
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        if (entryRect(i).contains(event->position().toPoint()) && _choosable(i) && m_current != i) {
            m_current = i;
            update();
        }
    }
}

void PopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // An open popup also receives mouse events from outside its window; a release there dismisses
    // it without a choice.
    if (!rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        // Rows do not overlap, so at most one matches. On a row that cannot be chosen, _choose
        // does nothing and the menu stays open.
        if (entryRect(i).contains(event->position().toPoint()))
            _choose(i);
    }
}

} // namespace ostrel
