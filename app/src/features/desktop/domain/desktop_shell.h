#pragma once

#include "features/compose/domain/entities/draft.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

namespace ostrel {

class WindowControl;

// A command from the status-bar menu that a screen carries out.
enum class ShellAction { compose };

// The stream of shell actions: any number of listeners connect to `triggered`.
//
// A message the desktop asked for (a mailto: link) waits here until a mailbox screen takes it:
// one open now, or the first one after sign-in. A newer one replaces it.
class ShellActions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void offerDraft(Draft draft)
    {
        m_offered = std::move(draft);
        emit draftOffered();
    }
    [[nodiscard]] std::optional<Draft> takeDraft() { return std::exchange(m_offered, std::nullopt); }

signals:
    void triggered(ostrel::ShellAction action);
    void draftOffered();

private:
    std::optional<Draft> m_offered;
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
