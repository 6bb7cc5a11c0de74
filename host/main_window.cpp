#include "main_window.h"

#include "app/ostrel_mail_app.h"

#include <QCloseEvent>
#include <QCoreApplication>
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

} // namespace ostrel
