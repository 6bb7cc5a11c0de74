#pragma once

#include "features/desktop/domain/desktop_shell.h"
#include "features/notifications/domain/notifier.h"

namespace ostrel::test {

// A desktop shell and a notifier that do nothing: for tests of the window that are not about
// the tray or notifications.
class QuietShell : public DesktopShell
{
public:
    QCoro::Task<void> init() override { co_return; }
    ShellActions &actions() override { return m_actions; }
    void showWindow() override {}

private:
    ShellActions m_actions;
};

class QuietNotifier : public Notifier
{
public:
    QCoro::Task<void> init() override { co_return; }
    void show(const NewMailNotice &) override {}
};

} // namespace ostrel::test
