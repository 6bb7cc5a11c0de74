#pragma once

#include <QCoroTask>

#include <memory>

namespace ostrel {

// The program's presence outside its window (status-bar menu, window control).
class DesktopShell
{
public:
    virtual ~DesktopShell() = default;
    // Never fails: its own failures are logged with the "DesktopShell.init: " prefix.
    virtual QCoro::Task<void> init() = 0;
};

[[nodiscard]] std::unique_ptr<DesktopShell> createDesktopShell();

} // namespace ostrel
