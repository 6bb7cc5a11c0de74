#include "app/ostrel_mail_app.h"
#include "core/async/detach.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so everything is torn down in order.
void quitOnTerminate(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QCoro::Task<void> start(QMainWindow *window, std::unique_ptr<ostrel::OstrelMailApp> *holder)
{
    auto app = co_await ostrel::startOstrelMail();
    window->setCentralWidget(app->buildRoot(window));
    *holder = std::move(app);
    window->show();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ostrel::OstrelMailApp::title);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.ostrel.mail"));
    quitOnTerminate(app);

    QMainWindow window;
    window.setWindowTitle(ostrel::OstrelMailApp::title);
    window.resize(1200, 800);
    std::unique_ptr<ostrel::OstrelMailApp> ostrelApp;
    ostrel::detach(start(&window, &ostrelApp), "start-up");
    const int code = QApplication::exec();
    window.takeCentralWidget();
    ostrelApp.reset();
    return code;
}
