#include "app/ostrel_mail_app.h"
#include "autostart_entry.h"
#include "core/async/detach.h"
#include "core/network/engine_http.h"
#include "features/mail/presentation/views/email_frame.h"
#include "hidden_restart.h"
#include "host_window_control.h"
#include "main_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QFileInfo>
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

QCoro::Task<void> start(ostrel::MainWindow *window, ostrel::WindowControl *control, bool hidden,
                        std::unique_ptr<ostrel::OstrelMailApp> *holder)
{
    auto app = co_await ostrel::startOstrelMail(control);
    window->setCentralWidget(app->buildRoot(window));
    *holder = std::move(app);
    // Started hidden (at login): only the tray shows, new mail is watched all the same.
    if (!hidden)
        window->show();
}

} // namespace

int main(int argc, char *argv[])
{
    ostrel::EmailFrame::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(ostrel::OstrelMailApp::title);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrel.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.ostrel.mail"));
    // Closing the window hides it; the process ends by "Sair do Ostrel Mail" or a signal.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool hidden = QApplication::arguments().contains(QStringLiteral("--hidden"));

    ostrel::SingleInstance instance;
    if (!instance.claim())
        return 0; // the running instance shows its window

    quitOnTerminate(app);
    if (hidden)
        ostrel::HiddenRestart::reapEarlierChildren();

    ostrel::MainWindow window;
    ostrel::HostWindowControl control(&window, ostrel::AutostartEntry::forThisProgram());
    QObject::connect(&instance, &ostrel::SingleInstance::showRequested, &window, [&control] {
        control.show();
    });
    std::unique_ptr<ostrel::OstrelMailApp> ostrelApp;
    bool startAgainHidden = false;
    ostrel::HiddenRestart restart(
        &window,
        {ostrel::EmailFrame::engineStarted, [&ostrelApp] { return ostrelApp && ostrelApp->http().busy(); }},
        [&startAgainHidden] {
            // Removed or replaced meanwhile (an update): carry on as it is rather than end.
            if (!QFileInfo(QCoreApplication::applicationFilePath()).isExecutable())
                return;
            startAgainHidden = true;
            QCoreApplication::exit(0);
        });
    ostrel::detach(start(&window, &control, hidden, &ostrelApp), "start-up");
    const int code = QApplication::exec();
    window.takeCentralWidget();
    ostrelApp.reset();
    if (startAgainHidden) {
        const QString error = ostrel::HiddenRestart::exec(
            QCoreApplication::applicationFilePath(),
            ostrel::HiddenRestart::hiddenArguments(QCoreApplication::arguments()));
        qWarning("Could not start again hidden: %s", qPrintable(error));
        return 1;
    }
    return code;
}
