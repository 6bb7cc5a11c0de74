/*
 * Gives controls one shared set of state opacities and painted indicators. The paint functions
 * take the caller's painter and save and restore it, so a widget can call them in the middle of
 * its own painting. They keep no state: the caller passes in the progress value or the elapsed
 * time. The one thing that persists is the clock, which LinearProgress reads for its phase.
 */
#include "core/views/kit_paint.h"

#include "core/theme/theme.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace ostrel::kit {

// The first match wins, in the order disabled, pressed, focused, hovered, so opacities never add
// up and a disabled control shows no state layer.
double stateOpacity(const QWidget *widget, bool pressed)
{
    if (!widget->isEnabled())
        return 0.0;
    if (pressed)
        return Theme::pressedOpacity;
    if (widget->hasFocus())
        return Theme::focusOpacity;
    if (widget->underMouse())
        return Theme::hoverOpacity;
    return 0.0;
}

void paintFocusRing(QPainter &painter, const QRectF &shape, qreal radius, const Theme &theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme.colors.secondary, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // With a 3 px pen centred 3.5 px out, the stroke covers 2 to 5 px from the shape. The caller
    // must leave that much room, and the corner radius grows by the same 3.5 to stay concentric.
    const QRectF ring = shape.adjusted(-3.5, -3.5, 3.5, 3.5);
    painter.drawRoundedRect(ring, radius + 3.5, radius + 3.5);
    painter.restore();
}

void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, qint64 elapsedMs)
{
    // The arc grows and shrinks while the whole turns, like the Material indicator.
    const double cycle = 1333.0;
    const double t = std::fmod(static_cast<double>(elapsedMs), cycle) / cycle;
    // A triangle wave from 0 to 1 and back, smoothed on the next line. At a quarter of the cycle
    // grow is 0.5, eased is 0.5 and the arc spans 145 of its 20 to 270 degrees.
    const double grow = t < 0.5 ? t * 2 : (1 - t) * 2;
    const double eased = grow * grow * (3 - 2 * grow);
    const double span = 20 + 250 * eased;
    // The second half of a cycle adds up to 270 degrees, and each finished cycle adds a fixed 270,
    // so the angle does not jump when t wraps to 0.
    const double rotation = std::fmod(elapsedMs * 0.3 + (t < 0.5 ? 0 : 270 * (t - 0.5) * 2), 360.0)
                            + std::floor(elapsedMs / cycle) * 270;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen straddles its path, so half a stroke of inset keeps the arc inside the box.
    const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.drawArc(arc, static_cast<int>(-rotation * 16), static_cast<int>(span * 16));
    painter.restore();
}

void paintArc(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, double value)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF arc = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at 90 *
    // 16 with a negative span fills clockwise from the top: 0.25 gives -1440, a quarter turn.
    painter.drawArc(arc, 90 * 16, static_cast<int>(-360 * 16 * std::clamp(value, 0.0, 1.0)));
    painter.restore();
}

// The timer starts on the first call and is then shared, so animations that read it run on one
// time base.
qint64 animationClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

bool showsFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->isEnabled();
}

} // namespace ostrel::kit
