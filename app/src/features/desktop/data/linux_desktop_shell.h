#pragma once

#include "features/desktop/domain/desktop_shell.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ostrel {

class WindowControl;

// The status-bar (tray) icon with its menu, over the host's window control. On current Linux
// desktops the icon is a StatusNotifierItem and its menu is exported to the panel.
class LinuxDesktopShell : public QObject, public DesktopShell
{
    Q_OBJECT
public:
    explicit LinuxDesktopShell(WindowControl *control, QObject *parent = nullptr);
    ~LinuxDesktopShell() override;

    QCoro::Task<void> init() override;
    [[nodiscard]] ShellActions &actions() override { return *m_actions; }
    void showWindow() override;

    // The menu as the panel shows it (none before init); for tests.
    [[nodiscard]] QMenu *menu() const { return m_menu; }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray; }
    [[nodiscard]] std::optional<bool> launchAtLogin() const { return m_launchAtLogin; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _compose();
    void _quit();
    void _toggleLaunchAtLogin();
    void _buildMenu();
    void _updateMenu();
    void _tintIcon();

    WindowControl *m_control = nullptr;
    ShellActions *m_actions = nullptr;
    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_menu;
    QAction *m_login = nullptr;
    QAction *m_loginSeparator = nullptr;
    std::optional<bool> m_launchAtLogin;
};

} // namespace ostrel
