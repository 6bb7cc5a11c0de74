#include "features/desktop/data/linux_desktop_shell.h"

#include "core/platform/window_control.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace ostrel {

namespace {

void logFailure(const char *prefix, const std::exception &error)
{
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::fromUtf8(error.what());
}

WindowControl &require(WindowControl *control)
{
    if (!control)
        throw std::runtime_error("no window control");
    return *control;
}

// The tray image is a mask: only its alpha counts. Panels on Linux do not tint, so it is
// painted in the desktop's text colour, which follows its light or dark theme.
QPixmap tinted(const QString &path, const QColor &colour)
{
    QPixmap mask(path);
    if (mask.isNull())
        return mask;
    QPixmap out(mask.size());
    out.setDevicePixelRatio(mask.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, mask);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    return out;
}

} // namespace

LinuxDesktopShell::LinuxDesktopShell(WindowControl *control, QObject *parent)
    : QObject(parent)
    , m_control(control)
    , m_actions(new ShellActions(this))
{
}

LinuxDesktopShell::~LinuxDesktopShell()
{
    delete m_tray.data();
    delete m_menu.data();
}

QCoro::Task<void> LinuxDesktopShell::init()
{
    try {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            // Said once: the host then quits when the window is closed, since nothing else
            // could bring the window back.
            qDebug().noquote() << QStringLiteral(
                "DesktopShell.init: no system tray on this desktop; closing the window quits");
        }
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("tray"));
        _tintIcon();
        m_tray->setToolTip(QStringLiteral("Ostrel Mail"));
        // Both buttons open the menu: the right one through the context menu, the left one here.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && m_menu)
                m_menu->popup(QCursor::pos());
        });
        qApp->installEventFilter(this);

        m_launchAtLogin = require(m_control).getLaunchAtLogin();
        _buildMenu();
        m_tray->setContextMenu(m_menu);
        m_tray->show();
    } catch (const std::exception &error) {
        logFailure("DesktopShell.init: ", error);
    }
    co_return;
}

bool LinuxDesktopShell::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop switched between light and dark.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        _tintIcon();
    return QObject::eventFilter(watched, event);
}

void LinuxDesktopShell::showWindow()
{
    try {
        require(m_control).show();
    } catch (const std::exception &error) {
        logFailure("DesktopShell.show: ", error);
    }
}

void LinuxDesktopShell::_compose()
{
    showWindow();
    emit m_actions->triggered(ShellAction::compose);
}

void LinuxDesktopShell::_quit()
{
    try {
        require(m_control).quit();
    } catch (const std::exception &error) {
        logFailure("DesktopShell.quit: ", error);
    }
}

void LinuxDesktopShell::_toggleLaunchAtLogin()
{
    const bool wanted = !m_launchAtLogin.value_or(false);
    try {
        m_launchAtLogin = require(m_control).setLaunchAtLogin(wanted);
    } catch (const std::exception &error) {
        logFailure("DesktopShell.launchAtLogin: ", error);
    }
    // Also after a refusal: the check box has already flipped itself.
    _updateMenu();
}

void LinuxDesktopShell::_buildMenu()
{
    // Built once and then updated in place: rebuilding it would delete the very action whose
    // signal is being handled.
    if (!m_menu) {
        m_menu = new QMenu();
        m_menu->setObjectName(QStringLiteral("tray-menu"));
        m_menu->setAccessibleName(QStringLiteral("Ostrel Mail"));
        auto add = [this](const QString &key, const QString &label) {
            QAction *action = m_menu->addAction(label);
            action->setObjectName(key);
            return action;
        };
        connect(add(QStringLiteral("open"), QStringLiteral("Abrir Ostrel Mail")), &QAction::triggered,
                this, [this] { showWindow(); });
        connect(add(QStringLiteral("compose"), QStringLiteral("Escrever e-mail")), &QAction::triggered,
                this, [this] { _compose(); });
        m_menu->addSeparator();
        m_login = add(QStringLiteral("login"), QStringLiteral("Abrir ao iniciar sessão"));
        m_login->setCheckable(true);
        connect(m_login, &QAction::triggered, this, [this] { _toggleLaunchAtLogin(); });
        m_loginSeparator = m_menu->addSeparator();
        connect(add(QStringLiteral("quit"), QStringLiteral("Sair do Ostrel Mail")), &QAction::triggered,
                this, [this] { _quit(); });
    }
    _updateMenu();
}

void LinuxDesktopShell::_updateMenu()
{
    if (!m_menu)
        return;
    const bool known = m_launchAtLogin.has_value();
    m_login->setVisible(known);
    m_loginSeparator->setVisible(known);
    m_login->setChecked(m_launchAtLogin.value_or(false));
}

void LinuxDesktopShell::_tintIcon()
{
    if (!m_tray)
        return;
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    icon.addPixmap(tinted(QStringLiteral(":/assets/tray/tray_icon.png"), colour));
    icon.addPixmap(tinted(QStringLiteral(":/assets/tray/tray_icon@2x.png"), colour));
    m_tray->setIcon(icon);
}

std::unique_ptr<DesktopShell> createDesktopShell(WindowControl *control)
{
    return std::make_unique<LinuxDesktopShell>(control);
}

} // namespace ostrel
