#pragma once

#include <QPoint>
#include <QWidget>

namespace ostrel {

// A strip (top or left edge) or the top-left corner of the docked compose window; dragging it
// reports how far the pointer moved since the press.
class ComposeResizeHandle : public QWidget
{
    Q_OBJECT
public:
    enum class Edge { top, left, corner };

    ComposeResizeHandle(Edge edge, QWidget *parent = nullptr);

    [[nodiscard]] Edge edge() const { return m_edge; }

signals:
    void pressed();
    void dragged(QPoint delta);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Edge m_edge;
    QPoint m_start;
    bool m_dragging = false;
};

} // namespace ostrel
