#include "main_window.h"

#include "app/ostrel_mail_app.h"
#include "core/async/detach.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/mail/presentation/views/email_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHideEvent>
#include <QPointer>
#include <QSystemTrayIcon>

namespace ostrel {

MainWindow::MainWindow(TrayAvailable trayAvailable, QWidget *parent)
    : QMainWindow(parent)
    , m_trayAvailable(trayAvailable ? std::move(trayAvailable)
                                    : TrayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(OstrelMailApp::title);
    resize(1200, 800);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_trayAvailable()) {
        event->ignore();
        hide();
        return;
    }
    // Quitting ends every screen: a message being written is asked about first, as
    // discarding it from its own window would.
    if (m_leaving || !ComposeSession::leavingMustAskUnder(this)) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    event->ignore();
    if (m_asking)
        return;
    m_asking = true;
    detach(
        [](QPointer<MainWindow> window) -> QCoro::Task<void> {
            const bool leave = co_await ComposeSession::confirmLeaveUnder(QPointer<QObject>(window.data()));
            if (!window)
                co_return;
            window->m_asking = false;
            if (!leave)
                co_return;
            window->m_leaving = true;
            window->close();
        }(QPointer<MainWindow>(this)),
        "MainWindow.close");
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Hidden by the program (closed to the tray), not minimised by the desktop: the web
    // engine's processes and memory would wait for nothing.
    if (!event->spontaneous())
        EmailFrame::releaseEngine();
}

} // namespace ostrel
