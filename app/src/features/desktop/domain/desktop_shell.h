#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace ostrel {

class WindowControl;

// A command from the status-bar menu that a screen carries out.
enum class ShellAction { compose };

// The stream of shell actions: any number of listeners connect to `triggered`.
class ShellActions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void triggered(ostrel::ShellAction action);
};

// The program's presence outside its window (status-bar menu, window control).
class DesktopShell
{
public:
    virtual ~DesktopShell() = default;
    // Never fails: its own failures are logged with the "DesktopShell.init: " prefix.
    virtual QCoro::Task<void> init() = 0;
    // Menu commands for the screens.
    [[nodiscard]] virtual ShellActions &actions() = 0;
    // Shows and activates the main window through the host. Never fails: failures are logged
    // with the "DesktopShell.show: " prefix.
    virtual void showWindow() = 0;
};

// The shell of this platform over the host's window control (none: every window command is
// logged as failed).
[[nodiscard]] std::unique_ptr<DesktopShell> createDesktopShell(WindowControl *control);

} // namespace ostrel
