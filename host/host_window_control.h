#pragma once

#include "autostart_entry.h"
#include "core/platform/window_control.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

// The host's side of window control: the main window, the process, and launch at login as an
// autostart entry (whose state is always known on Linux).
class HostWindowControl : public WindowControl
{
public:
    HostWindowControl(QWidget *window, AutostartEntry autostart);

    void show() override;
    void quit() override;
    [[nodiscard]] std::optional<bool> getLaunchAtLogin() override;
    bool setLaunchAtLogin(bool enabled) override;

private:
    QPointer<QWidget> m_window;
    AutostartEntry m_autostart;
};

} // namespace ostrel
