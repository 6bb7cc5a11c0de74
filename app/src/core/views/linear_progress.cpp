/*
 * Draws a thin bar that is either filled to a value or animated when there is none. A timer only
 * requests repaints; the position comes from the shared kit clock at paint time, so late or
 * dropped ticks do not slow the motion. The timer is meant to run just while the widget is visible
 * and has no value, a rule that setValue and the show and hide handlers keep together.
 */
#include "core/views/linear_progress.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace ostrel {

LinearProgress::LinearProgress(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Carregando"));
    // About 60 repaints a second.
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void LinearProgress::setValue(std::optional<double> value)
{
    m_value = value;
    if (m_value)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
    update();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal r = track.height() / 2;
    painter.setBrush(theme.colors.secondaryContainer);
    painter.drawRoundedRect(track, r, r);
    painter.setBrush(theme.colors.primary);
    if (m_value) {
        QRectF bar = track;
        // Values outside 0 to 1 are clamped so the bar stays on the track: 0.25 on a 160 px track
        // fills 40 px.
        bar.setWidth(track.width() * std::clamp(*m_value, 0.0, 1.0));
        painter.drawRoundedRect(bar, r, r);
        return;
    }
    // Two bars chase each other across the track, as in the Material indicator.
    const double t = std::fmod(kit::animationClock() / 2000.0, 1.0);
    // Takes both ends as fractions of the track and clips them. Once head and tail have both
    // passed 1 they meet at the right edge and nothing is drawn.
    const auto segment = [&](double head, double tail) {
        const qreal left = track.left() + track.width() * std::clamp(tail, 0.0, 1.0);
        const qreal right = track.left() + track.width() * std::clamp(head, 0.0, 1.0);
        if (right > left)
            painter.drawRoundedRect(QRectF(left, track.top(), right - left, track.height()), r, r);
    };
    const auto ease = [](double x) { return x * x * (3 - 2 * x); };
    // The tail follows the head with a delay of 0.35, and the factor 1.4 carries both beyond the
    // track before t wraps, which hides the restart. At t = 0.5 the head is at 1.25, clipped to 1,
    // and the tail at about 0.6, so the last 40% is filled.
    segment(ease(std::min(1.0, t * 1.6)) * 1.4, ease(std::clamp(t * 1.6 - 0.35, 0.0, 1.0)) * 1.4);
    // The second bar runs the same kind of sweep a little over half a cycle apart, with its own
    // speed and a longer delay.
    const double u = std::fmod(t + 0.55, 1.0);
    segment(ease(std::min(1.0, u * 1.4)) * 1.2, ease(std::clamp(u * 1.4 - 0.5, 0.0, 1.0)) * 1.2);
}

void LinearProgress::showEvent(QShowEvent *event)
{
    if (!m_value)
        m_timer->start();
    QWidget::showEvent(event);
}

void LinearProgress::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace ostrel
