// The whole client with its window closed to the tray: the real main window signed in to a
// running ostrel-engine reads three HTML messages, is closed (hidden, as the close button does),
// and then watches five mailboxes while another process (bench_desktop_watch send) delivers
// mail to them and plays the desktop's notification server. Once a minute it prints the
// proportional memory summed over its process and the web engine's helpers, and their CPU
// time. Run by bench/client_hidden.sh under Xvfb; see bench/README.md.
//
//   bench_client_hidden --engine URL --email E --password P --minutes M [--link EMAIL:PASSWORD]...
#include "app/ostrel_mail_app.h"
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/domain/repositories/session_vault.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/message_view.h"
#include "features/notifications/domain/notifier.h"
#include "features/preferences/domain/preferences_repository.h"
#include "hidden_restart.h"
#include "main_window.h"
#include "account_setup.h"
#include "memory_stores.h"
#include "process_tree.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace ostrel;

namespace {

using bench::MemoryPreferences;
using bench::MemoryVault;

QCoro::Task<void> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

// Links the extra mailboxes and lets every space notify at any time, through a client of its
// own, before the measured one starts.
QCoro::Task<bool> prepareAccount(QUrl engine, QString email, QString password, QStringList links)
{
    EngineHttp http(engine);
    AuthRepositoryImpl auth(http, std::make_unique<MemoryVault>());
    co_await auth.login(email, password);
    AccountsRepositoryImpl accounts{AccountsRemoteDataSource(http)};
    // The reading pane beside the list, as on a wide desktop window, and the inbox without tabs
    // (the newsletters, which are the HTML messages, are in the list).
    MemoryPreferences preferences(true, false);
    AccountsCubit cubit(accounts, preferences, email);
    co_await cubit.load();
    if (!cubit.state().account)
        co_return false;
    co_await bench::linkAndNotifyAlways(cubit, links);
    cubit.close();
    co_return true;
}

void printUsage(const char *when, double seconds)
{
    const bench::TreeUsage usage = bench::treeUsage();
    std::printf("%-28s %7.1f s  Pss %6.1f MB (RSS %6.1f MB)  CPU %6.2f s (client %6.2f s)  processes %d  [%s]\n", when,
                seconds, usage.pssMb, usage.rssMb, usage.cpuSeconds, usage.ownCpuSeconds, usage.processes,
                qPrintable(bench::kindsText(usage)));
    std::fflush(stdout);
}

// Set when the window, closed after HTML mail, asked for the program to start again hidden.
bool g_startAgain = false;

QCoro::Task<void> run(QUrl engine, QString email, QString password, int minutes, QStringList links, bool neverShown,
                      bool restarted)
{
    QElapsedTimer clock;
    clock.start();
    if (!restarted && !co_await prepareAccount(engine, email, password, links)) {
        std::fprintf(stderr, "no account\n");
        co_return;
    }

    std::unique_ptr<DesktopShell> shell = createDesktopShell(nullptr);
    co_await shell->init();
    std::unique_ptr<Notifier> notifier = createNotifier();
    co_await notifier->init();
    OstrelMailApp ostrel(std::make_unique<EngineHttp>(engine), std::move(shell), std::move(notifier));
    ServiceRegistry &services = ostrel.services();
    services.registerFactory<AuthRepository>([&ostrel] {
        return std::make_unique<AuthRepositoryImpl>(ostrel.http(), std::make_unique<MemoryVault>());
    });
    services.registerFactory<PreferencesRepository>([] { return std::make_unique<MemoryPreferences>(true, false); });

    std::fprintf(stderr, "account ready\n");
    MainWindow window([] { return true; });
    window.setCentralWidget(ostrel.buildRoot(&window));
    if (!neverShown)
        window.show();
    co_await ostrel.authCubit().login(email, password);
    std::fprintf(stderr, "signed in\n");
    if (neverShown) {
        QElapsedTimer hidden;
        hidden.start();
        co_await sleepMs(30000);
        const QString label = restarted ? QStringLiteral("started again hidden") : QStringLiteral("never shown");
        printUsage(qPrintable(label + QStringLiteral(", minute 0")), 0);
        for (int minute = 1; minute <= minutes; ++minute) {
            co_await sleepMs(int(qint64(minute) * 60000 + 30000 - hidden.elapsed()));
            printUsage(qPrintable(QStringLiteral("minute %1").arg(minute)), hidden.elapsed() / 1000.0);
        }
        window.takeCentralWidget();
        co_return;
    }

    MailboxView *mailbox = nullptr;
    for (int i = 0; i < 600 && !(mailbox && !mailbox->scope().mailbox->state().messages.isEmpty()); ++i) {
        co_await sleepMs(100);
        mailbox = window.findChild<MailboxView *>();
    }
    if (!mailbox) {
        std::fprintf(stderr, "no mailbox shown\n");
        co_return;
    }
    printUsage("signed in, inbox listed", clock.elapsed() / 1000.0);
    std::fprintf(stderr, "window %dx%d, layout %d, %lld rows\n", window.width(), window.height(),
                 int(mailbox->layoutMode()), qint64(mailbox->scope().mailbox->state().messages.size()));

    // Down the inbox until three messages were shown in the web view.
    int read = 0;
    const QList<MessageSummary> rows = mailbox->scope().mailbox->state().messages;
    for (const MessageSummary &row : rows) {
        if (read == 3)
            break;
        mailbox->openMessage(row);
        // In the reading pane, in place of the list or on a page of its own, by the layout.
        const QString suffix = QLatin1Char('/') + QString::number(row.uid);
        MessageView *view = nullptr;
        for (int i = 0; i < 100; ++i) {
            co_await sleepMs(100);
            view = nullptr;
            for (MessageView *candidate : window.findChildren<MessageView *>()) {
                if (candidate->key().endsWith(suffix) && candidate->isVisible())
                    view = candidate;
            }
            if (view && (view->cubit().state().message || view->cubit().state().error))
                break;
        }
        if (!view) {
            std::fprintf(stderr, "message %lld not shown\n", row.uid);
            continue;
        }
        if (!view->cubit().state().message)
            std::fprintf(stderr, "message %lld: %s\n", row.uid, view->cubit().state().error ? "error" : "not loaded");
        if (!view->frame())
            continue;
        for (int i = 0; i < 100 && view->frame() && view->frame()->loads() == 0; ++i)
            co_await sleepMs(100);
        co_await sleepMs(1500);
        ++read;
        std::printf("read HTML message %d: %s\n", read, qPrintable(view->cubit().state().message->subject));
    }
    printUsage("three HTML messages read", clock.elapsed() / 1000.0);

    // As the host does: once closed, the program starts itself again hidden.
    HiddenRestart restart(&window,
                          {EmailFrame::engineStarted, [&ostrel] { return ostrel.http().busy(); },
                           [&ostrel]() -> QCoro::Task<bool> { co_return co_await ostrel.sessionStored(); }},
                          [] { g_startAgain = true; });
    window.close(); // to the tray, as the close button does
    co_await sleepMs(5000);
    if (!window.isHidden())
        std::fprintf(stderr, "the window did not hide\n");
    if (!qEnvironmentVariableIsSet("BENCH_NO_RESTART")) {
        printUsage("window closed", 0);
        for (int i = 0; i < 600 && !g_startAgain; ++i)
            co_await sleepMs(100);
        std::printf("start again hidden: %s\n", g_startAgain ? "asked" : "not asked in 60 s");
        std::fflush(stdout);
        window.takeCentralWidget();
        co_return;
    }
    QElapsedTimer hidden;
    hidden.start();
    printUsage("window closed, minute 0", 0);
    for (int minute = 1; minute <= minutes; ++minute) {
        co_await sleepMs(int(qint64(minute) * 60000 - hidden.elapsed()));
        printUsage(qPrintable(QStringLiteral("minute %1").arg(minute)), hidden.elapsed() / 1000.0);
    }
    window.takeCentralWidget();
}

} // namespace

int main(int argc, char *argv[])
{
    ostrel::EmailFrame::prepareApplication();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("engine"), QStringLiteral("engine URL"), QStringLiteral("url")},
                       {QStringLiteral("email"), QStringLiteral("account"), QStringLiteral("email")},
                       {QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("password")},
                       {QStringLiteral("minutes"), QStringLiteral("duration"), QStringLiteral("n"), QStringLiteral("10")},
                       {QStringLiteral("link"), QStringLiteral("mailbox to link"), QStringLiteral("email:password")},
                       {QStringLiteral("never-shown"), QStringLiteral("sign in with the window never shown")},
                       {QStringLiteral("restarted"), QStringLiteral("started again by the window's close")}});
    parser.process(app);
    if (parser.isSet(QStringLiteral("restarted")))
        HiddenRestart::reapEarlierChildren();
    auto task = [&]() -> QCoro::Task<void> {
        try {
            co_await run(QUrl(parser.value(QStringLiteral("engine"))), parser.value(QStringLiteral("email")),
                         parser.value(QStringLiteral("password")), parser.value(QStringLiteral("minutes")).toInt(),
                         parser.values(QStringLiteral("link")), parser.isSet(QStringLiteral("never-shown")),
                         parser.isSet(QStringLiteral("restarted")));
        } catch (const Failure &failure) {
            std::fprintf(stderr, "%s\n", qPrintable(failure.message()));
        }
        EmailFrame::releaseEngine();
        QCoreApplication::quit();
    };
    QCoro::Task<void> running = task();
    const int code = QApplication::exec();
    if (g_startAgain) {
        QStringList arguments = QCoreApplication::arguments();
        arguments << QStringLiteral("--never-shown") << QStringLiteral("--restarted");
        const QString error = HiddenRestart::exec(QCoreApplication::applicationFilePath(), arguments);
        std::fprintf(stderr, "could not start again: %s\n", qPrintable(error));
        return 1;
    }
    return code;
}
