#include "features/desktop/data/linux_desktop_shell.h"

#include <QDebug>
#include <QSystemTrayIcon>

namespace ostrel {

QCoro::Task<void> LinuxDesktopShell::init()
{
    try {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw std::runtime_error("no system tray on this desktop");
    } catch (const std::exception &error) {
        qDebug().noquote() << "DesktopShell.init: " + QString::fromUtf8(error.what());
    }
    co_return;
}

std::unique_ptr<DesktopShell> createDesktopShell()
{
    return std::make_unique<LinuxDesktopShell>();
}

} // namespace ostrel
