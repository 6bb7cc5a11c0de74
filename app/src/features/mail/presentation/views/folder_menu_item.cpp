/*
 * Draws and drives one row of the folder menu as a button. The constructor fixes the icon, count,
 * selection and labelled state for the life of the row, and painting and size hints branch on
 * those values. The one value that changes later is m_fill, the opacity of the pill, which
 * animateFrom moves between 0 and 1 when the row replaces one with a different selection. Keys,
 * tooltips and hover are handled here so that the row works without a mouse and in its icon-only
 * form.
 */
#include "features/mail/presentation/views/folder_menu_item.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"
#include "core/views/tooltip.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ostrel {

FolderMenuItem::FolderMenuItem(IconKind icon, const QString &label, qint64 count, bool selected, bool labelled,
                               QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_count(count)
    , m_selected(selected)
    , m_labelled(labelled)
    , m_fill(selected ? 1.0 : 0.0)
{
    // The text is kept even when the row shows only its icon, because label() and the accessible
    // name still need it. With a count of 3 the name becomes the label followed by "(3)"; with 0
    // it is the label alone.
    setText(label);
    setAccessibleName(count >= 1 ? QStringLiteral("%1 (%2)").arg(label, QString::number(count)) : label);
    if (!labelled)
        setToolTip(accessibleName());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Call this after construction with the previous row's selection. An unchanged selection returns
// early and leaves the pill at the full or empty fill set by the constructor.
void FolderMenuItem::animateFrom(bool wasSelected)
{
    if (wasSelected == m_selected)
        return;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_fill = value.toDouble();
            update();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(wasSelected ? 1.0 : 0.0);
    m_animation->setEndValue(m_selected ? 1.0 : 0.0);
    // The fill is put back to the old look before the animation starts, so a paint in between does
    // not flash the final state.
    m_fill = wasSelected ? 1.0 : 0.0;
    m_animation->start();
}

QSize FolderMenuItem::sizeHint() const
{
    if (!m_labelled)
        return {48, 40};
    // Left margin, icon, gap, text and right margin add up to 72 px plus the text, so a 100 px
    // label asks for 172 px.
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::labelLarge));
    return {16 + 24 + 16 + metrics.horizontalAdvance(text()) + 16, 40};
}

QSize FolderMenuItem::minimumSizeHint() const
{
    return {48, 40};
}

void FolderMenuItem::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = pill.height() / 2;
    QPainterPath path;
    path.addRoundedRect(pill, radius, radius);
    if (m_fill > 0)
        painter.fillPath(path, Theme::withAlpha(c.secondaryContainer, m_fill));
    const QColor content = m_selected ? c.onSecondaryContainer : c.onSurfaceVariant;
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillPath(path, Theme::withAlpha(content, layer));

    // Without a label the icon is centred: in a 48 by 40 row it sits at x 12, y 8.
    const qreal iconX = m_labelled ? 16 : (width() - 24) / 2.0;
    const qreal iconY = (height() - 24) / 2.0;
    painter.drawPixmap(QPointF(iconX, iconY),
                       Icons::tinted(m_icon, 24, content, devicePixelRatioF(),
                                     m_selected ? IconStyle::filled : IconStyle::outlined));
    if (m_labelled) {
        QFont font = theme.font(TextStyle::labelLarge);
        font.setWeight(isBold() ? QFont::Bold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(m_selected ? c.onSecondaryContainer : c.onSurface);
        const QFontMetrics metrics(font);
        const QString digits = showsCount() ? QString::number(m_count) : QString();
        // The extra 12 px separate the label from the right-aligned digits. The label gets what is
        // left after the margins, icon and count, and is elided to it.
        const int countWidth = digits.isEmpty() ? 0 : metrics.horizontalAdvance(digits) + 12;
        const int x = 16 + 24 + 16;
        const int room = width() - x - 16 - countWidth;
        painter.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text(), Qt::ElideRight, room));
        if (!digits.isEmpty())
            painter.drawText(QRect(width() - 16 - countWidth, 0, countWidth, height()),
                             Qt::AlignVCenter | Qt::AlignRight, digits);
    } else if (showsDot()) {
        // The outline takes the colour behind the dot, switching from surface to pill colour once
        // the fade passes half way, so the dot stays cut out from the icon.
        painter.setPen(QPen(m_fill > 0.5 ? c.secondaryContainer : c.surface, 1.5));
        painter.setBrush(c.primary);
        painter.drawEllipse(QRectF(iconX + 24 - 7, iconY - 1, 8, 8));
    }
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, pill.adjusted(3, 3, -3, -3), radius - 3, theme);
}

void FolderMenuItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        animateClick();
        return;
    // The arrows walk the focus chain, so they can also leave the menu at its ends.
    case Qt::Key_Down:
        focusNextChild();
        return;
    case Qt::Key_Up:
        focusPreviousChild();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

bool FolderMenuItem::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A labelled row has no tooltip text and shows nothing. The event is consumed either way,
        // which keeps Qt's own tooltip from appearing.
        if (!toolTip().isEmpty())
            Tooltip::showFor(this, toolTip());
        return true;
    }
    if (event->type() == QEvent::HoverLeave)
        Tooltip::hideFor(this);
    return QAbstractButton::event(event);
}

} // namespace ostrel
