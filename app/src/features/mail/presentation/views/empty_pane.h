#pragma once

#include <QWidget>

namespace ostrel {

// The reading pane with no message open.
class EmptyPane : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyPane(QWidget *parent = nullptr);
};

} // namespace ostrel
