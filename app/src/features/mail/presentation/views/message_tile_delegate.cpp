/*
 * Paints the rows of the message list and tells which painted control lies under a point. Painting
 * and hit testing take their rectangles from the same geometry function, so a control is clickable
 * exactly where it is drawn. The row's width chooses between the wide and the compact form, and
 * that choice must agree in the size hint, the geometry and the painting. The hovered key and
 * pointer position are the state they share: the action buttons exist just for the hovered row, so
 * the hover has to be set before such a button can be painted or hit.
 */
#include "features/mail/presentation/views/message_tile_delegate.h"

#include "core/theme/theme.h"
#include "core/views/icons.h"
#include "core/views/kit_paint.h"
#include "features/mail/presentation/views/mail_actions.h"
#include "features/mail/presentation/views/message_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QAbstractScrollArea>
#include <QWidget>

namespace ostrel {

namespace {

// Wide form, from the left: 4 px, check box, star, 4 px, sender column, 16 px, subject, 16 px,
// the date or the hover actions, 16 px.
constexpr int kWideLeft = 4;
// The clickable square around the check box; the painted box inside it is 18 px.
constexpr int kBox = 40;
// The square of the star and of each hover action, around a 20 px icon.
constexpr int kButton = 32;
constexpr int kSenderWidth = 200;
constexpr int kGap = 16;
constexpr int kRight = 16;
// Compact form: 16 px, avatar, 16 px, the two lines, 16 px, date column, 16 px.
constexpr int kCompactLeft = 16;
// In the compact form the avatar doubles as the check control, so this is also its clickable size.
constexpr int kAvatar = 40;

// Turns the model's integers back into actions and keeps their order, which decides the button
// positions.
QList<MailAction> actionsOf(const QModelIndex &index)
{
    QList<MailAction> actions;
    const QVariantList list = index.data(MessageListModel::ActionsRole).toList();
    for (const QVariant &value : list)
        actions.append(static_cast<MailAction>(value.toInt()));
    return actions;
}

QFont weighted(QFont font, bool bold)
{
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace

MessageTileDelegate::MessageTileDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{
}

void MessageTileDelegate::setHover(const QString &key, std::optional<QPoint> pointer)
{
    // Stores the values and requests no repaint; the caller has to update the rows affected. The
    // pointer is compared with row rectangles, so it must be in viewport coordinates.
    m_hoveredKey = key;
    m_pointer = pointer;
}

bool MessageTileDelegate::_hovered(const QModelIndex &index) const
{
    // Matching by key lets the hover follow its message when rows above come or go. The footer has
    // no key and reads as an empty string, so without the first test it would count as hovered
    // whenever nothing is.
    return !m_hoveredKey.isEmpty() && index.data(MessageListModel::KeyRole).toString() == m_hoveredKey;
}

QSize MessageTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row of a list has the same height, so the view lays out 10,000 rows without
    // asking each one.
    // The view asks before it lays rows out, so the width is the viewport's.
    int width = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget))
        width = view->viewport()->width();
    return {width, isWide(width) ? wideHeight : compactHeight};
}

// An empty rectangle means the row does not show that control. The footer has none, the compact
// form has just the check and the body, and actions need the row to be hovered.
QRect MessageTileDelegate::controlRect(const QRect &rowRect, const QModelIndex &index, Control control,
                                       MailAction action) const
{
    if (!index.isValid() || index.data(MessageListModel::FooterRole).toBool())
        return {};
    const int top = rowRect.top();
    // Controls are centred in the area above the 1 px divider, while the body covers the full row.
    const int height = rowRect.height() - 1; // the divider
    if (!isWide(rowRect.width())) {
        if (control == Control::check)
            return QRect(rowRect.left() + kCompactLeft, top + (height - kAvatar) / 2, kAvatar, kAvatar);
        if (control == Control::body)
            return rowRect;
        return {};
    }
    const int middle = top + height / 2;
    switch (control) {
    case Control::check:
        return QRect(rowRect.left() + kWideLeft, middle - kBox / 2, kBox, kBox);
    case Control::star:
        return QRect(rowRect.left() + kWideLeft + kBox, middle - kButton / 2, kButton, kButton);
    case Control::action: {
        if (!_hovered(index))
            return {};
        const QList<MailAction> actions = actionsOf(index);
        const int at = static_cast<int>(actions.indexOf(action));
        if (at < 0)
            return {};
        // The buttons are packed against the right margin. In a wide row from x = 0 to 999 with
        // three actions, left is 1000 - 16 - 96 = 888, so the second action starts at 920. right()
        // is the last pixel inside, hence the + 1.
        const int left = rowRect.right() + 1 - kRight - static_cast<int>(actions.size()) * kButton;
        return QRect(left + at * kButton, middle - kButton / 2, kButton, kButton);
    }
    case Control::body:
        return rowRect;
    case Control::none:
        return {};
    }
    return {};
}

MessageTileDelegate::Hit MessageTileDelegate::hitTest(const QRect &rowRect, const QModelIndex &index,
                                                      const QPoint &point) const
{
    if (!index.isValid() || index.data(MessageListModel::FooterRole).toBool() || !rowRect.contains(point))
        return {};
    // The small controls are tested before the body, which covers them all. An empty rectangle
    // contains no point, so a control the row does not show falls through to the body: a click on
    // the star of a compact row opens or toggles the message.
    if (controlRect(rowRect, index, Control::check).contains(point))
        return {Control::check};
    if (controlRect(rowRect, index, Control::star).contains(point))
        return {Control::star};
    for (MailAction action : actionsOf(index)) {
        if (controlRect(rowRect, index, Control::action, action).contains(point))
            return {Control::action, action};
    }
    return {Control::body};
}

void MessageTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The helpers change pen, brush, font and render hints, and the view goes on to use the same
    // painter for other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The footer is tested first because it has no message data for the other two forms to read.
    if (index.data(MessageListModel::FooterRole).toBool())
        _paintFooter(painter, option);
    else if (isWide(option.rect.width()))
        _paintWide(painter, option, index);
    else
        _paintCompact(painter, option, index);
    painter->restore();
}

namespace {

// The background every form shares: checked over selected, a hover layer, the keyboard
// focus ring and the divider below.
void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                     const Theme &theme, bool hovered)
{
    const ColorScheme &c = theme.colors;
    // Leaves out the bottom pixel line, which belongs to the divider.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    if (index.data(MessageListModel::CheckedRole).toBool())
        painter->fillRect(row, Theme::withAlpha(c.primaryContainer, 0.6));
    else if (index.data(MessageListModel::SelectedRole).toBool())
        painter->fillRect(row, Theme::withAlpha(c.secondaryContainer, 0.5));
    // Translucent and painted over the fill, so a checked or selected row still shows its colour
    // while hovered.
    if (hovered)
        painter->fillRect(row, Theme::withAlpha(c.onSurface, Theme::hoverOpacity));
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(c.secondary, 2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A 2 px pen is centred on its path, so an inset of 2 makes the ring cover pixels 1 to 3
        // from the edge and keeps it inside the row.
        painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 6, 6);
    }
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), c.outlineVariant);
}

void paintIcon(QPainter *painter, const QRect &box, IconKind kind, IconStyle style, int size, const QColor &color,
               qreal ratio)
{
    const QPixmap pixmap = Icons::tinted(kind, size, color, ratio, style);
    // QRect::center() rounds down for even sizes and the + 1 makes up for it. In a 32 px box at x
    // = 0 the centre is 15, so a 20 px icon starts at 15 + 1 - 10 = 6 and leaves 6 px on both
    // sides.
    painter->drawPixmap(QPoint(box.center().x() + 1 - size / 2, box.center().y() + 1 - size / 2), pixmap);
}

void drawElided(QPainter *painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // The width is what remains after fixed columns, so in a tight row it can reach zero or less;
    // then nothing is drawn.
    if (box.width() <= 0)
        return;
    painter->setFont(font);
    painter->setPen(color);
    const QFontMetrics metrics(font);
    painter->drawText(box, static_cast<int>(align | Qt::TextSingleLine),
                      metrics.elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace

void MessageTileDelegate::_paintWide(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Theme &theme = Theme::of(option.widget);
    const ColorScheme &c = theme.colors;
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const bool hovered = _hovered(index);
    paintBackground(painter, option, index, theme, hovered);
    const QRect row = option.rect;
    const bool unseen = !index.data(MessageListModel::SeenRole).toBool();
    const bool flagged = index.data(MessageListModel::FlaggedRole).toBool();
    const bool checked = index.data(MessageListModel::CheckedRole).toBool();

    // Without a pointer position the row still counts as hovered and shows its actions, but no
    // single control is highlighted.
    auto pointerOver = [&](const QRect &box) { return hovered && m_pointer && box.contains(*m_pointer); };
    auto stateLayer = [&](const QRect &box, const QColor &color) {
        if (!pointerOver(box))
            return;
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::withAlpha(color, Theme::hoverOpacity));
        painter->drawEllipse(box);
    };

    // Check box.
    const QRect check = controlRect(row, index, Control::check);
    stateLayer(check, checked ? c.primary : c.onSurface);
    const QRectF box(check.center().x() - 8.5, check.center().y() - 8.5, 18, 18);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.primary);
        painter->drawRoundedRect(box, 2, 2);
        QPen mark(c.onPrimary, 2);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter->setPen(mark);
        QPainterPath tick;
        // The offsets fit the 18 px box. Measured from its top left corner the tick runs from
        // (3.5, 9.5) down to (7.5, 13.5) and up to (14.5, 5).
        tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
        tick.lineTo(box.left() + 7.5, box.bottom() - 4.5);
        tick.lineTo(box.right() - 3.5, box.top() + 5);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    } else {
        painter->setPen(QPen(c.onSurfaceVariant, 2));
        painter->setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the outline's outer edge matches the filled box and the
        // size stays the same when the check changes.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }

    // Star.
    const QRect star = controlRect(row, index, Control::star);
    stateLayer(star, c.onSurfaceVariant);
    paintIcon(painter, star, flagged ? IconKind::star : IconKind::starBorder,
              flagged ? IconStyle::filled : IconStyle::outlined, 20, flagged ? starColor() : c.onSurfaceVariant, ratio);

    const QFont body = weighted(theme.font(TextStyle::bodyMedium), unseen);
    const int textTop = row.top();
    const int textHeight = row.height() - 1;
    // With the row at x = 0 the star covers 44 to 75, so the sender starts at 80 and the subject,
    // after 200 px and the gap, at 296.
    const int senderLeft = star.right() + 1 + 4;
    drawElided(painter, QRect(senderLeft, textTop, kSenderWidth, textHeight),
               index.data(MessageListModel::SenderRole).toString(), body, c.onSurface);

    // Trailing: the hover actions, or the date.
    int trailingLeft = row.right() + 1 - kRight;
    if (hovered) {
        const QList<MailAction> actions = actionsOf(index);
        for (MailAction action : actions) {
            const QRect button = controlRect(row, index, Control::action, action);
            stateLayer(button, c.onSurfaceVariant);
            IconStyle style = IconStyle::outlined;
            const IconKind kind = actionIcon(action, &style);
            paintIcon(painter, button, kind, style, 20, c.onSurfaceVariant, ratio);
            trailingLeft = std::min(trailingLeft, button.left());
        }
    } else {
        const QFont small = weighted(theme.font(TextStyle::bodySmall), unseen);
        const QString date = index.data(MessageListModel::DateRole).toString();
        // Measured in the font it is drawn with, since the bold date of an unread message is
        // wider. The box gets one pixel more than the measured width, so the date is not elided.
        const int width = QFontMetrics(small).horizontalAdvance(date);
        trailingLeft -= width;
        drawElided(painter, QRect(trailingLeft, textTop, width + 1, textHeight), date, small,
                   unseen ? c.onSurface : c.onSurfaceVariant, Qt::AlignRight | Qt::AlignVCenter);
    }

    const int subjectLeft = senderLeft + kSenderWidth + kGap;
    // The subject takes what is left. In a row 1000 px wide a 60 px date puts trailingLeft at 924
    // and leaves 924 - 16 - 296 = 612 px; three hover actions put it at 888 and leave 576, so a
    // long subject is elided earlier while hovered.
    drawElided(painter, QRect(subjectLeft, textTop, trailingLeft - kGap - subjectLeft, textHeight),
               index.data(MessageListModel::SubjectRole).toString(), body, unseen ? c.onSurface : c.onSurfaceVariant);
}

void MessageTileDelegate::_paintCompact(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Theme &theme = Theme::of(option.widget);
    const ColorScheme &c = theme.colors;
    const qreal ratio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    // Hovering tints the row and nothing more in this form, which has no action buttons.
    paintBackground(painter, option, index, theme, _hovered(index));
    const QRect row = option.rect;
    const bool unseen = !index.data(MessageListModel::SeenRole).toBool();
    const bool flagged = index.data(MessageListModel::FlaggedRole).toBool();
    const bool checked = index.data(MessageListModel::CheckedRole).toBool();
    const QString sender = index.data(MessageListModel::SenderRole).toString();

    // Avatar: the sender's initial, or a check mark while checked.
    const QRect avatar = controlRect(row, index, Control::check);
    painter->setPen(Qt::NoPen);
    painter->setBrush(checked ? c.primary : c.primaryContainer);
    painter->drawEllipse(avatar);
    if (checked) {
        paintIcon(painter, avatar, IconKind::check, IconStyle::outlined, 24, c.onPrimary, ratio);
    } else {
        QFont font = theme.font(TextStyle::titleMedium);
        // A fixed pixel size keeps the initial in proportion to the 40 px circle, whatever size
        // the text style has.
        font.setPixelSize(16);
        painter->setFont(font);
        painter->setPen(c.onPrimaryContainer);
        const QString initial = sender.isEmpty() ? QStringLiteral("?") : sender.left(1).toUpper();
        painter->drawText(avatar, Qt::AlignCenter, initial);
    }

    // Trailing column: the date, and the star below it when flagged.
    const QFont small = theme.font(TextStyle::bodySmall);
    const QString date = index.data(MessageListModel::DateRole).toString();
    const int dateWidth = QFontMetrics(small).horizontalAdvance(date);
    // A flagged row reserves at least the star's 16 px, even when the date is empty or narrower.
    const int trailingWidth = std::max(dateWidth, flagged ? 16 : 0);
    const int trailingRight = row.right() + 1 - kCompactLeft;
    const int middle = row.top() + (row.height() - 1) / 2;
    const int dateHeight = QFontMetrics(small).height();
    // Date and star are centred as one block. With a date 15 px high, a flagged row has a column
    // of 15 + 2 + 16 = 33 px starting 16 px above the middle; without the star the date alone
    // starts 7 px above it.
    const int columnHeight = dateHeight + (flagged ? 2 + 16 : 0);
    const int columnTop = middle - columnHeight / 2;
    drawElided(painter, QRect(trailingRight - trailingWidth, columnTop, trailingWidth + 1, dateHeight), date, small,
               c.onSurfaceVariant, Qt::AlignRight | Qt::AlignVCenter);
    if (flagged)
        paintIcon(painter, QRect(trailingRight - 16, columnTop + dateHeight + 2, 16, 16), IconKind::star,
                  IconStyle::filled, 16, starColor(), ratio);

    // Sender over subject.
    const int textLeft = avatar.right() + 1 + 16;
    // The text ends 16 px before the trailing column, so a wider date shortens both lines.
    const int textRight = trailingRight - trailingWidth - 16;
    const QFont title = weighted(theme.font(TextStyle::bodyLarge), unseen);
    const QFont subtitle = weighted(theme.font(TextStyle::bodyMedium), unseen);
    const int titleHeight = QFontMetrics(title).height();
    const int subtitleHeight = QFontMetrics(subtitle).height();
    // Both lines are centred together from their real font heights: 20 and 17 px give a block that
    // starts 18 px above the middle.
    const int top = middle - (titleHeight + subtitleHeight) / 2;
    drawElided(painter, QRect(textLeft, top, textRight - textLeft, titleHeight), sender, title, c.onSurface);
    drawElided(painter, QRect(textLeft, top + titleHeight, textRight - textLeft, subtitleHeight),
               index.data(MessageListModel::SubjectRole).toString(), subtitle, c.onSurfaceVariant);
}

void MessageTileDelegate::_paintFooter(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const Theme &theme = Theme::of(option.widget);
    // At most 24 px, and smaller in a low row to keep 8 px free above and below: a height of 32
    // gives 16.
    const int side = std::min(24, option.rect.height() - 16);
    const QRectF box(option.rect.center().x() - side / 2.0, option.rect.center().y() - side / 2.0, side, side);
    // The spinner's phase is read from the clock at each paint. Nothing here asks for the next
    // frame, so it moves only as long as something else repaints the row.
    kit::paintSpinner(*painter, box, theme.colors.primary, 2.5, kit::animationClock());
}

} // namespace ostrel
