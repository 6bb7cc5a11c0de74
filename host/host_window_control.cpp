/*
 * Carries out window and process commands on the main window it points to without owning, and
 * passes launch at login to the autostart entry, turning that entry's exceptions into
 * WindowControlError.
 */
#include "host_window_control.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ostrel {

HostWindowControl::HostWindowControl(QWidget *window, AutostartEntry autostart)
    : m_window(window)
    , m_autostart(std::move(autostart))
{
}

void HostWindowControl::show()
{
    if (!m_window)
        throw WindowControlError(QStringLiteral("failed"), QStringLiteral("the main window is gone"));
    // show() alone would leave a minimised window minimised.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HostWindowControl::quit()
{
    // The caller's menu command ends first; then the event loop, and everything in order.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                              Qt::QueuedConnection);
}

std::optional<bool> HostWindowControl::getLaunchAtLogin()
{
    return m_autostart.enabled();
}

bool HostWindowControl::setLaunchAtLogin(bool enabled)
{
    try {
        if (enabled)
            m_autostart.enable();
        else
            m_autostart.disable();
    } catch (const std::exception &error) {
        // The entry's messages come from toStdString(), which encodes as UTF-8.
        throw WindowControlError(QStringLiteral("failed"), QString::fromUtf8(error.what()));
    }
    // Read back from disk, so the caller gets the state in force rather than the one requested.
    return m_autostart.enabled();
}

} // namespace ostrel
