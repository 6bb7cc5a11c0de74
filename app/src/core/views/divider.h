#pragma once

#include <QWidget>

namespace ostrel {

// A 1 px Material divider in the outline-variant colour, horizontal or vertical.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_orientation;
};

} // namespace ostrel
