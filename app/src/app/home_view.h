#pragma once

#include <QStackedWidget>

namespace ostrel {

// The root view of the main window: the waiting screen, the login screen or the signed-in
// shell, following the sign-in status.
class HomeView : public QStackedWidget
{
    Q_OBJECT
public:
    explicit HomeView(QWidget *parent = nullptr);
};

} // namespace ostrel
