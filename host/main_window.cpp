#include "main_window.h"

#include "app/ostrel_mail_app.h"
#include "features/mail/presentation/views/email_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHideEvent>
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
    event->accept();
    QCoreApplication::quit();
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
