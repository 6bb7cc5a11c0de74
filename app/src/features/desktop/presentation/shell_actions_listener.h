#pragma once

#include "features/desktop/domain/desktop_shell.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace ostrel {

// Carries the status-bar menu's commands to one screen: while `screen` exists, each action is
// handed to the handler with it. Deleted with the screen (its parent), which ends the
// subscription.
class ShellActionsListener : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget *screen, ShellAction action)>;

    ShellActionsListener(ShellActions &actions, Handler handler, QWidget *screen);

private:
    void _on(ShellAction action);

    Handler m_handler;
    QPointer<QWidget> m_screen;
};

} // namespace ostrel
