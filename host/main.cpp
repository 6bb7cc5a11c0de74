#include "app/ostrel_mail_app.h"
#include "autostart_entry.h"
#include "core/async/detach.h"
#include "core/network/engine_http.h"
#include "features/mail/presentation/views/email_frame.h"
#include "hidden_restart.h"
#include "launch_options.h"
#include "host_window_control.h"
#include "main_window.h"
#include "single_instance.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
bool g_terminated = false;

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
        g_terminated = true;
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QCoro::Task<void> start(ostrel::MainWindow *window, ostrel::WindowControl *control, bool hidden, QUrl server,
                        QHash<QString, qint64> carriedNewMail, std::unique_ptr<ostrel::OstrelMailApp> *holder,
                        QStringList *waitingLinks)
{
    auto app = co_await ostrel::startOstrelMail(control, std::move(server));
    app->carryNewMailBaselines(std::move(carriedNewMail));
    window->setCentralWidget(app->buildRoot(window));
    // Links given on the command line, or handed over while the program was starting.
    for (const QString &link : std::exchange(*waitingLinks, {}))
        app->openMailto(link);
    *holder = std::move(app);
    // Started hidden (at login): only the tray shows, new mail is watched all the same.
    if (!hidden)
        window->show();
}

// Whether SIGTERM or SIGINT came while the event loop was ending: then the program ends.
bool terminationPending()
{
    char byte;
    return g_terminated || ::recv(g_signalPipe[0], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

// The new-mail baselines the image this one replaced handed over; read once.
QHash<QString, qint64> takeCarriedNewMail()
{
    const QByteArray text = qgetenv(ostrel::HiddenRestart::baselinesVariable);
    qunsetenv(ostrel::HiddenRestart::baselinesVariable);
    return ostrel::HiddenRestart::decodeBaselines(text);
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
    const ostrel::LaunchOptions options = ostrel::LaunchOptions::parse(
        QApplication::arguments(), qEnvironmentVariable(ostrel::LaunchOptions::serverVariable));
    if (!options.server.accepted()) {
        std::fprintf(stderr, "ostrel-mail: %s\n", qPrintable(options.server.error));
        return 2;
    }
    bool hidden = options.hidden;
    QHash<QString, qint64> carriedNewMail = takeCarriedNewMail();

    ostrel::SingleInstance instance;
    if (!instance.claim(options.link.value_or(QString())))
        return 0; // the running instance took the link and shows its window

    quitOnTerminate(app);
    // A signal that came while the image before this one was being replaced is taken now.
    ostrel::HiddenRestart::unblockTermination();
    if (hidden)
        ostrel::HiddenRestart::reapEarlierChildren();
    const QString program = QCoreApplication::applicationFilePath();
    const std::optional<ostrel::HiddenRestart::FileIdentity> programFile = ostrel::HiddenRestart::identify(program);

    ostrel::MainWindow window;
    ostrel::HostWindowControl control(&window, ostrel::AutostartEntry::forThisProgram());
    QObject::connect(&instance, &ostrel::SingleInstance::showRequested, &window, [&control] {
        control.show();
    });
    std::unique_ptr<ostrel::OstrelMailApp> ostrelApp;
    QStringList waitingLinks;
    if (options.link)
        waitingLinks << *options.link;
    QObject::connect(&instance, &ostrel::SingleInstance::linkReceived, &window,
                     [&ostrelApp, &waitingLinks](const QString &link) {
                         if (ostrelApp)
                             ostrelApp->openMailto(link);
                         else
                             waitingLinks << link;
                     });
    bool startAgainHidden = false;
    ostrel::HiddenRestart restart(
        &window,
        {ostrel::EmailFrame::engineStarted, [&ostrelApp] { return ostrelApp && ostrelApp->http().busy(); },
         [&ostrelApp]() -> QCoro::Task<bool> {
             if (!ostrelApp)
                 co_return false;
             co_return co_await ostrelApp->sessionStored();
         }},
        [&startAgainHidden, &program, &programFile] {
            // Removed, replaced or changed meanwhile (an update): carry on as it is.
            if (!programFile || ostrel::HiddenRestart::identify(program) != programFile
                || !QFileInfo(program).isExecutable())
                return;
            startAgainHidden = true;
            QCoreApplication::exit(0);
        });
    for (;;) {
        ostrel::detach(start(&window, &control, hidden, options.server.url, std::move(carriedNewMail), &ostrelApp,
                             &waitingLinks),
                       "start-up");
        const int code = QApplication::exec();
        const QHash<QString, qint64> known = ostrelApp ? ostrelApp->newMailBaselines() : QHash<QString, qint64>{};
        window.takeCentralWidget();
        ostrelApp.reset();
        if (!startAgainHidden)
            return code;
        startAgainHidden = false;
        if (terminationPending())
            return 0;
        qputenv(ostrel::HiddenRestart::baselinesVariable, ostrel::HiddenRestart::encodeBaselines(known));
        const QString error = ostrel::HiddenRestart::exec(program, ostrel::HiddenRestart::hiddenArguments(QCoreApplication::arguments()));
        qWarning("Could not start again hidden: %s", qPrintable(error));
        qunsetenv(ostrel::HiddenRestart::baselinesVariable);
        // Keep running as before, hidden, with what the watches knew.
        hidden = true;
        carriedNewMail = known;
        restart.rearm();
    }
}
