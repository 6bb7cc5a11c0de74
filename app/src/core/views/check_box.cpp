/*
 * Adds a mixed state to the two-state QAbstractButton. m_state holds the real state, and the
 * base's checked flag mirrors it as "not unchecked". Clicks come through nextCheckState() into
 * setCheckState(), while a plain setChecked() comes back through checkStateSet(). Both ways end in
 * one checkStateChanged() for a real change.
 */
#include "core/views/check_box.h"

#include "core/theme/theme.h"
#include "core/views/icons.h"
#include "core/views/kit_paint.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

CheckBox::CheckBox(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CheckBox::setCheckState(Qt::CheckState state)
{
    if (state == m_state)
        return;
    // Must be set before setChecked(), which calls checkStateSet(). With the old state still in
    // place, going from unchecked to mixed would be taken there for checked.
    m_state = state;
    {
        // Keeps toggled() silent, so listeners learn of this change from checkStateChanged(). The
        // blocker's scope has to end before that signal is emitted, or it would be blocked too.
        const QSignalBlocker blocker(this);
        setChecked(state != Qt::Unchecked);
    }
    update();
    emit checkStateChanged(state);
}

// QAbstractButton calls this on a click. Its own version only flips the checked flag and knows
// nothing of the mixed state.
void CheckBox::nextCheckState()
{
    Qt::CheckState next = Qt::Checked;
    if (m_tristate) {
        switch (m_state) {
        case Qt::Unchecked: next = Qt::Checked; break;
        case Qt::Checked: next = Qt::PartiallyChecked; break;
        case Qt::PartiallyChecked: next = Qt::Unchecked; break;
        }
    } else {
        next = m_state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    }
    setCheckState(next);
}

// The checked flag cannot tell checked from mixed, so setChecked(true) leaves a mixed box mixed
// and turns an unchecked one checked; setChecked(false) clears both.
void CheckBox::checkStateSet()
{
    // setChecked() from outside: follow it.
    const Qt::CheckState state = isChecked() ? (m_state == Qt::PartiallyChecked ? Qt::PartiallyChecked : Qt::Checked)
                                             : Qt::Unchecked;
    // The states are already equal when setCheckState() is the caller, so that path does not emit
    // twice.
    if (state != m_state) {
        m_state = state;
        update();
        emit checkStateChanged(state);
    }
}

QSize CheckBox::sizeHint() const
{
    const QFontMetrics metrics(Theme::of(this).font(TextStyle::bodyMedium));
    // A 40 px target, then an 8 px gap and the label: a 60 px label gives 108 px. Without a label
    // the box is 40 by 40.
    return {40 + (text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + 8), 40};
}

void CheckBox::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    const ColorScheme &c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The state layer's circle, at the left edge and centred in height even if the widget is
    // taller than 40 px.
    const QRectF target(0, (height() - 40) / 2.0, 40, 40);
    const bool on = m_state != Qt::Unchecked;
    const QColor accent = isEnabled() ? c.primary : theme.disabledContent();
    const double layer = kit::stateOpacity(this, isDown());
    if (layer > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(on ? c.primary : c.onSurface, layer));
        painter.drawEllipse(target);
    }
    // The 18 px box sits in the middle of the target, from 11 to 29 px at the default height.
    const QRectF box(target.center().x() - 9, target.center().y() - 9, 18, 18);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(box, 2, 2);
        // When disabled the mark takes the surface colour, to stand out from the disabled fill.
        QPen mark(isEnabled() ? c.onPrimary : c.surface, 2);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter.setPen(mark);
        if (m_state == Qt::PartiallyChecked) {
            painter.drawLine(QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()));
        } else {
            QPainterPath tick;
            tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
            tick.lineTo(box.left() + 7.5, box.bottom() - 4.5);
            tick.lineTo(box.right() - 3.5, box.top() + 5);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        }
    } else {
        painter.setPen(QPen(isEnabled() ? c.onSurfaceVariant : theme.disabledContent(), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2 px pen runs half outside its path, so the 1 px inset makes the empty box's outer
        // edge match the filled one's.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? c.onSurface : theme.disabledContent());
        painter.setFont(theme.font(TextStyle::bodyMedium));
        // Starts at 48, the target plus the gap counted in sizeHint().
        painter.drawText(QRectF(48, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // The ring's rectangle is 26 px wide, so a radius of 13 makes it a circle.
    if (kit::showsFocus(this))
        kit::paintFocusRing(painter, target.adjusted(7, 7, -7, -7), 13, theme);
}

bool CheckBox::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

} // namespace ostrel
