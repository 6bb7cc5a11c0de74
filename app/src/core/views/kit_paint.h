#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace ostrel {

struct Theme;

// Small painting helpers shared by the kit, so every component draws focus, state layers and
// spinners the same way.
namespace kit {

// The interaction state of a control, folded into one state-layer opacity.
[[nodiscard]] double stateOpacity(const QWidget *widget, bool pressed);
// The keyboard focus ring: 3 px in the secondary colour, 2 px outside the shape.
void paintFocusRing(QPainter &painter, const QRectF &shape, qreal radius, const Theme &theme);
// An indeterminate circular indicator; `elapsedMs` drives the rotation.
void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, qint64 elapsedMs);
// A determinate circular indicator, `value` from 0 to 1.
void paintArc(QPainter &painter, const QRectF &box, const QColor &color, qreal stroke, double value);
// Milliseconds since the program started, for animations that only need a phase.
[[nodiscard]] qint64 animationClock();
// Whether the widget shows keyboard focus (focused through the keyboard, not by a click).
[[nodiscard]] bool showsFocus(const QWidget *widget);

} // namespace kit
} // namespace ostrel
