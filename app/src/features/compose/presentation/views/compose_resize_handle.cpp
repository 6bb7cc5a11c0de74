/*
 * Turns a left-button drag into signals: one at the press, then the pointer's offset from that
 * point at each move. It resizes nothing itself. Offsets are totals, so a receiver must add them
 * to the size it had at the press.
 */
#include "features/compose/presentation/views/compose_resize_handle.h"

#include <QMouseEvent>

namespace ostrel {

ComposeResizeHandle::ComposeResizeHandle(Edge edge, QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
{
    switch (edge) {
    case Edge::top:
        setObjectName(QStringLiteral("compose-resize-top"));
        setCursor(Qt::SizeVerCursor);
        break;
    case Edge::left:
        setObjectName(QStringLiteral("compose-resize-left"));
        setCursor(Qt::SizeHorCursor);
        break;
    case Edge::corner:
        setObjectName(QStringLiteral("compose-resize-corner"));
        setCursor(Qt::SizeFDiagCursor);
        break;
    }
    setAccessibleName(objectName());
    setAttribute(Qt::WA_NoSystemBackground);
}

void ComposeResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // Global coordinates keep the offset correct even if the handle moves during the drag.
    m_start = event->globalPosition().toPoint();
    emit pressed();
}

void ComposeResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // From (500, 300) to (480, 290) the corner reports (-20, -10), the top edge (0, -10).
    QPoint delta = event->globalPosition().toPoint() - m_start;
    if (m_edge == Edge::top)
        delta.setX(0);
    else if (m_edge == Edge::left)
        delta.setY(0);
    emit dragged(delta);
}

void ComposeResizeHandle::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

} // namespace ostrel
