/*
 * Shows a short text label next to a widget and takes it away again. The label in use sits in one
 * shared QPointer that showFor, hideFor and current all go through. An event filter added by
 * install turns a widget's tooltip events into showFor and its leave, press and hide events into
 * hideFor. showFor measures and places the label, and paintEvent draws it later from the stored
 * text.
 */
#include "core/views/tooltip.h"

#include "core/theme/theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace ostrel {

namespace {

QPointer<Tooltip> &shown()
{
    static QPointer<Tooltip> tooltip;
    return tooltip;
}

class TooltipFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::ToolTip) {
            if (!widget->toolTip().isEmpty())
                Tooltip::showFor(widget, widget->toolTip());
            // Consumed even when the text is empty, so Qt does not show its own tooltip as well.
            return true;
        }
        // These events are only observed: false lets the widget handle them too.
        if (event->type() == QEvent::Leave || event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Hide)
            Tooltip::hideFor(widget);
        return false;
    }
};

} // namespace

// The parent is the anchor's window, so the label is destroyed with that window. The anchor itself
// can go earlier, hence the QPointer.
Tooltip::Tooltip(QWidget *anchor)
    : QWidget(anchor->window(), Qt::ToolTip | Qt::FramelessWindowHint)
    , m_anchor(anchor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_WindowPropagation);
    // The label takes no mouse events, so it cannot get between the pointer and the widgets under
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Tooltip::showFor(QWidget *anchor, const QString &text)
{
    if (!anchor || text.isEmpty())
        return;
    if (shown() && shown()->m_anchor != anchor)
        shown()->close();
    if (!shown())
        shown() = new Tooltip(anchor);
    Tooltip *tip = shown();
    tip->m_text = text;
    const QFont font = Theme::of(anchor).font(TextStyle::bodySmall);
    tip->setFont(font);
    const QFontMetrics metrics(font);
    // 8 pixels on either side of the text. The font must stay the one paintEvent uses, or the
    // width no longer fits.
    const QSize size(metrics.horizontalAdvance(text) + 16, 24);
    tip->resize(size);
    // Centred below the anchor with a gap of 4: an anchor 100 wide and a label 80 wide give x = 50
    // - 40 = 10.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - size.width() / 2, anchor->height() + 4));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left() + 4, at.x(), area.right() - size.width() - 4));
        // With no room below, the label goes above the anchor, with the same gap.
        if (at.y() + size.height() > area.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - size.height() - 4);
    }
    tip->move(at);
    tip->show();
    // A label already visible at the same size and place would otherwise keep its old text.
    tip->update();
}

void Tooltip::hideFor(QWidget *anchor)
{
    if (shown() && shown()->m_anchor == anchor)
        shown()->close();
}

void Tooltip::install(QWidget *widget)
{
    // One filter serves all widgets and belongs to the application object. Installing it again on
    // a widget does not make it run twice.
    static auto *filter = new TooltipFilter(qApp);
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(filter);
}

Tooltip *Tooltip::current()
{
    return shown();
}

void Tooltip::paintEvent(QPaintEvent *)
{
    // The anchor may be destroyed before the label is painted; the label's own theme then stands
    // in.
    const Theme &theme = Theme::of(m_anchor ? m_anchor.data() : this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.inverseSurface);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setPen(theme.colors.inverseOnSurface);
    painter.setFont(theme.font(TextStyle::bodySmall));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace ostrel
