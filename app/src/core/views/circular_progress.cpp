/*
 * Paints a still arc when a value is set and a spinner when none is. The timer only asks for
 * repaints, and setValue(), showEvent() and hideEvent() together keep it running just while the
 * widget is visible without a value.
 */
#include "core/views/circular_progress.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QPainter>
#include <QTimer>

namespace ostrel {

CircularProgress::CircularProgress(int size, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_stroke(stroke)
    , m_timer(new QTimer(this))
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Carregando"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CircularProgress::setValue(std::optional<double> value)
{
    m_value = value;
    if (m_value)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
    update();
}

void CircularProgress::paintEvent(QPaintEvent *)
{
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    const QRectF box(0, 0, m_size, m_size);
    if (m_value) {
        // The full circle is the track and goes first, so the value's arc lies on top of it.
        kit::paintArc(painter, box, theme.colors.secondaryContainer, m_stroke, 1.0);
        kit::paintArc(painter, box, theme.colors.primary, m_stroke, *m_value);
    } else {
        kit::paintSpinner(painter, box, theme.colors.primary, m_stroke, kit::animationClock());
    }
}

void CircularProgress::showEvent(QShowEvent *event)
{
    if (!m_value)
        m_timer->start();
    QWidget::showEvent(event);
}

void CircularProgress::hideEvent(QHideEvent *event)
{
    // The value is left alone, so showEvent() can tell whether to start again.
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace ostrel
