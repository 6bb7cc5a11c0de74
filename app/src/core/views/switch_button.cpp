/*
 * Draws a two-state switch from the checked, pressed, enabled, hover and focus state of
 * QAbstractButton, which also does the toggling. The track is painted first, then the state layer,
 * handle, check mark and focus ring, so later parts lie on top. Nothing is cached: a state change
 * needs just a repaint.
 */
#include "core/views/switch_button.h"

#include "core/theme/theme.h"
#include "core/views/icons.h"
#include "core/views/kit_paint.h"

#include <QKeyEvent>
#include <QPainter>

namespace ostrel {

SwitchButton::SwitchButton(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(52, 32);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    // The 1 px inset keeps the 2 px outline, which is centred on the path, inside the widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(on ? Qt::NoPen : QPen(enabled ? c.outline : Theme::withAlpha(c.onSurface, 0.12), 2));
    QColor trackColor = on ? c.primary : c.surfaceContainerHighest;
    if (!enabled)
        trackColor = Theme::withAlpha(on ? c.onSurface : c.surfaceContainerHighest, on ? 0.12 : 1.0);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    // An unchecked handle grows from 16 to 28 while pressed. Its centre sits 16 px from either
    // end: x = 16 when off, 52 - 16 = 36 when on.
    const qreal handle = on ? 24 : (isDown() ? 28 : 16);
    const QPointF centre(on ? width() - 16 : 16, height() / 2.0);
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(on ? c.primary : c.onSurface, layer));
        painter.drawEllipse(centre, 20, 20);
    }
    painter.setPen(Qt::NoPen);
    QColor handleColor = on ? c.onPrimary : c.outline;
    if (!enabled)
        handleColor = on ? c.surface : Theme::withAlpha(c.onSurface, 0.38);
    painter.setBrush(handleColor);
    painter.drawEllipse(centre, handle / 2, handle / 2);
    if (on)
        painter.drawPixmap(QPointF(centre.x() - 8, centre.y() - 8),
                           Icons::tinted(IconKind::check, 16, enabled ? c.onPrimaryContainer : theme.disabledContent(),
                                         devicePixelRatioF()));
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, track.adjusted(2, 2, -2, -2), track.height() / 2 - 2, theme);
}

void SwitchButton::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton handles Space but not Enter. Returning here leaves the event accepted, so it
    // does not travel on to a parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool SwitchButton::event(QEvent *event)
{
    // The state layer depends on hover, so entering and leaving must trigger a repaint.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

} // namespace ostrel
