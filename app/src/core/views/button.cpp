/*
 * Draws a push button by hand over QAbstractButton, which keeps the pressed, focus and click
 * logic. The setters change state and schedule a repaint; paintEvent then derives the colours and
 * layout from the variant, the enabled and busy state and the theme. Being busy changes only the
 * drawing, so a caller who wants no clicks meanwhile must also disable the button. The timer just
 * asks for repaints, and the spinner's phase comes from kit::animationClock().
 */
#include "core/views/button.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace ostrel {

Button::Button(Variant variant, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_variant(variant)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin = new QTimer(this);
    // About 60 repaints a second, and only while busy: _updateTimer() starts and stops it.
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void Button::setLeadingIcon(std::optional<IconKind> icon)
{
    m_icon = icon;
    // An icon widens the size hint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void Button::setBusy(bool busy, BusyShows shows)
{
    // Repeating the same state must not restart the timer or repaint.
    if (m_busy == busy && m_busyShows == shows)
        return;
    m_busy = busy;
    m_busyShows = shows;
    _updateTimer();
    update();
}

void Button::_updateTimer()
{
    if (m_busy)
        m_spin->start();
    else
        m_spin->stop();
}

QSize Button::sizeHint() const
{
    const QFont font = Theme::of(this).font(TextStyle::labelLarge);
    const QFontMetrics metrics(font);
    // A spinner standing in for the icon needs the icon's room even when no icon is set. One
    // standing in for the label is left out, so the button keeps its width when the label gives
    // way to it.
    const bool withIcon = m_icon.has_value() || (m_busy && m_busyShows == BusyShows::insteadOfIcon);
    const int side = m_variant == Variant::text ? 12 : 24;
    int width = metrics.horizontalAdvance(text()) + side * 2;
    // The icon and its gap take 26 px, partly won back from the side padding. A filled button with
    // a 60 px label goes from 108 to 126 px, which leaves 20 px on each side of the 86 px content
    // instead of 24.
    if (withIcon)
        width += 18 + 8 - (m_variant == Variant::text ? 4 : 8);
    return {qMax(width, 64), 40};
}

void Button::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(4, 0, -4, 0).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF body = QRectF(rect()).adjusted(0, 0, 0, 0);
    Q_UNUSED(shape);
    // Half the height, so the ends are round: 20 at a height of 40.
    const qreal radius = body.height() / 2;

    // Transparent stands for "no container". The outlined and text variants keep it, and the
    // container fill and its disabled version are skipped for them.
    QColor container = Qt::transparent;
    QColor content = c.primary;
    switch (m_variant) {
    case Variant::filled: container = c.primary; content = c.onPrimary; break;
    case Variant::tonal: container = c.secondaryContainer; content = c.onSecondaryContainer; break;
    case Variant::elevated: container = c.surfaceContainerLow; content = c.primary; break;
    case Variant::outlined:
    case Variant::text: break;
    }
    const bool enabled = isEnabled();
    if (!enabled) {
        content = theme.disabledContent();
        if (container != Qt::transparent)
            container = Theme::withAlpha(c.onSurface, Theme::disabledContainerOpacity);
    }

    // The half pixel inset puts the centre of a 1 px outline on pixel centres, so the line stays
    // crisp.
    QPainterPath path;
    path.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The shadow is the container's shape moved down 1 px. It has to be drawn first so that the
    // container goes over it.
    if (m_variant == Variant::elevated && enabled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(c.shadow, 0.18));
        painter.drawRoundedRect(body.adjusted(0.5, 1.5, -0.5, 0.5), radius, radius);
    }
    if (container != Qt::transparent)
        painter.fillPath(path, container);
    // The state layer tints the container with the content colour, so it goes after the container
    // and before the label.
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0)
        painter.fillPath(path, Theme::withAlpha(content, layer));
    if (m_variant == Variant::outlined) {
        painter.setPen(QPen(enabled ? c.outline : Theme::withAlpha(c.onSurface, Theme::disabledContainerOpacity), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    const QFont font = theme.font(TextStyle::labelLarge);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const bool spinnerForLabel = m_busy && m_busyShows == BusyShows::insteadOfLabel;
    const bool spinnerForIcon = m_busy && m_busyShows == BusyShows::insteadOfIcon;
    if (spinnerForLabel) {
        // A 20 px box in the middle of the button; in this mode neither label nor icon is drawn.
        const QRectF box(body.center().x() - 10, body.center().y() - 10, 20, 20);
        kit::paintSpinner(painter, box, content, 2, kit::animationClock());
    } else {
        const bool withIcon = m_icon.has_value() || spinnerForIcon;
        const int textWidth = metrics.horizontalAdvance(text());
        const int total = textWidth + (withIcon ? 18 + 8 : 0);
        // Icon, gap and label are centred as one block, so x is where the block starts.
        qreal x = body.center().x() - total / 2.0;
        if (withIcon) {
            const QRectF box(x, body.center().y() - 9, 18, 18);
            // Inset by 1 px on each side, the spinner is 16 px wide in the icon's 18 px box.
            if (spinnerForIcon)
                kit::paintSpinner(painter, box.adjusted(1, 1, -1, -1), content, 2, kit::animationClock());
            else
                painter.drawPixmap(box.topLeft(), Icons::tinted(*m_icon, 18, content, devicePixelRatioF()));
            x += 26;
        }
        painter.setPen(content);
        painter.drawText(QRectF(x, body.top(), textWidth + 1, body.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // The ring's radius shrinks by the same 3.5 px as its rectangle, which keeps its curve
    // parallel to the button's.
    if (kit::showsFocus(this) && hasFocus())
        kit::paintFocusRing(painter, body.adjusted(3.5, 3.5, -3.5, -3.5), radius - 3.5, theme);
}

void Button::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter click through animateClick(), so the press is visible for a moment.
    // Returning here leaves the event accepted, so it does not go on to the parent, where a dialog
    // could take Enter for its default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Button::enterEvent(QEnterEvent *event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void Button::changeEvent(QEvent *event)
{
    // A new theme reaches the button as a palette change.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace ostrel
