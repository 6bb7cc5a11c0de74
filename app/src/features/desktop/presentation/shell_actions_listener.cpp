/*
 * Subscribes to the shell's actions in the constructor and checks both the screen and the handler
 * before passing one on.
 */
#include "features/desktop/presentation/shell_actions_listener.h"

#include <QWidget>

namespace ostrel {

ShellActionsListener::ShellActionsListener(ShellActions &actions, Handler handler, QWidget *screen)
    : QObject(screen)
    , m_handler(std::move(handler))
    , m_screen(screen)
{
    setObjectName(QStringLiteral("shell-actions-listener"));
    connect(&actions, &ShellActions::triggered, this, &ShellActionsListener::_on);
}

void ShellActionsListener::_on(ShellAction action)
{
    // QPointer turns null once the screen is destroyed, and calling an empty std::function would
    // throw.
    if (m_screen && m_handler)
        m_handler(m_screen, action);
}

} // namespace ostrel
