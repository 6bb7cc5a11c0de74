// Resident memory and CPU time of new-mail watching with no window: the signed-in account's
// watcher, listener and notifier against a running ostrel-engine, while another process sends
// mail to the watched mailboxes and plays the desktop's notification server. Run by
// bench/desktop_watch.sh; see bench/README.md.
//
//   bench_desktop_watch watch --engine URL --email E --password P --minutes M [--link EMAIL:PASSWORD]...
//   bench_desktop_watch send  --engine URL --email E --password P --minutes M --every S --to EMAIL...
#include "core/network/engine_http.h"
#include "account_setup.h"
#include "memory_stores.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/domain/repositories/session_vault.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/notifications/data/local_notifier.h"
#include "features/notifications/presentation/new_mail_listener.h"
#include "features/preferences/domain/preferences_repository.h"

#include <QGuiApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusError>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QVariantMap>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

using namespace ostrel;

namespace {

using bench::MemoryPreferences;
using bench::MemoryVault;

// Counts the notifications the watcher raises.
class CountingNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Raised by Notify over D-Bus and read by send() after its final wait.
    int count = 0;

public slots:
    // The parameter types form the D-Bus signature callers use, so they must stay as they are
    // though the values are ignored. Pre-increment makes the first id 1; the notification
    // specification reserves 0.
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &, const QStringList &,
                const QVariantMap &, int)
    {
        return uint(++count);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

// Reads the VmRSS line of /proc/self/status: "VmRSS:   51200 kB" loses its six-character key and
// is trimmed, and the text before the space gives 51200. Returns -1 if the file can't be opened or
// has no such line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Adds user and system time for all threads of this process. 1.25 s user and 0.50 s system give 1
// whole second plus 750000 microseconds, so 1.75.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Signs in, loads the account, links mailboxes and only then builds the listener, so the samples
// cover watching and not setup. The parameters are taken by value because the coroutine frame must
// keep them across suspensions.
QCoro::Task<void> watch(QUrl engine, QString email, QString password, int minutes, QStringList links)
{
    // Declared ahead of the listener, whose repository factory captures it by reference; locals
    // are destroyed in reverse, so it outlives that factory.
    EngineHttp http(engine);
    AuthRepositoryImpl auth(http, std::make_unique<MemoryVault>());
    co_await auth.login(email, password);
    AccountsRepositoryImpl accounts{AccountsRemoteDataSource(http)};
    MemoryPreferences preferences(false, true);
    AccountsCubit cubit(accounts, preferences, email);
    co_await cubit.load();
    if (!cubit.state().account) {
        std::fprintf(stderr, "no account\n");
        co_return;
    }
    co_await bench::linkAndNotifyAlways(cubit, links);

    LocalNotifier notifier;
    co_await notifier.init();
    NewMailListener listener(
        notifier,
        [&http](const QString &mailbox) {
            return std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(&http, mailbox), ReconnectDelays{});
        },
        [] {}, cubit);

    // Half a minute for startup work to pass before the baseline is read. send() waits equally
    // long after its own login.
    QTimer warmUp;
    warmUp.setSingleShot(true);
    warmUp.start(30000);
    // Suspends the coroutine without blocking the thread, so the event loop keeps serving the
    // watcher meanwhile.
    co_await qCoro(&warmUp, &QTimer::timeout);
    std::printf("watched mailboxes: %zu\n", listener.cubit().state().watched.size());
    std::printf("minute  rss_kib  cpu_s_since_start\n");
    // Baseline for the last column: if this is 2.500 and a later reading 2.800, the row shows
    // 0.300.
    const double cpu0 = cpuSeconds();
    std::printf("%6d  %7lld  %.3f\n", 0, residentKiB(), 0.0);
    // Redirected output is block buffered, so each row is flushed to appear as it is measured.
    std::fflush(stdout);
    for (int minute = 1; minute <= minutes; ++minute) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(60000);
        co_await qCoro(&tick, &QTimer::timeout);
        std::printf("%6d  %7lld  %.3f\n", minute, residentKiB(), cpuSeconds() - cpu0);
        std::fflush(stdout);
    }
}

QCoro::Task<void> send(QUrl engine, QString email, QString password, int minutes, int every, QStringList to)
{
    CountingNotificationServer server;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so a caller that finds the service also
    // finds its object. The bus doesn't own `server`, which lives in this coroutine's frame until
    // the counts are printed.
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots);
    // Fails when another process, such as the desktop itself, holds the name. Mail is still sent,
    // but notices addressed to that name don't reach this counter.
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        std::fprintf(stderr, "no notification server: %s\n", qPrintable(bus.lastError().message()));
    EngineHttp http(engine);
    AuthRepositoryImpl auth(http, std::make_unique<MemoryVault>());
    co_await auth.login(email, password);
    ComposeRepositoryImpl compose(&http);
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    // Sending starts once the watcher has warmed up.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(30000);
    co_await qCoro(&wait, &QTimer::timeout);
    // Restarted so that the wait above doesn't count towards the requested minutes.
    clock.restart();
    // Checked only between messages, so a send begun just before the limit still finishes. The
    // qint64 cast keeps the product out of int range limits.
    while (clock.elapsed() < qint64(minutes) * 60000) {
        Draft draft = Draft::newMessage();
        draft.from = email;
        // Takes recipients in turn: with three addresses, sent values 0, 1, 2, 3 pick the first,
        // second, third and first again.
        draft.to = {Address{QString(), to.at(sent % to.size())}};
        draft.subject = QStringLiteral("Mensagem %1").arg(sent + 1);
        draft.text = QStringLiteral("Texto da mensagem %1.").arg(sent + 1);
        try {
            co_await compose.send(draft);
            // Counted only when the send raised no Failure, so a failed message is tried again
            // with the same number and recipient.
            ++sent;
        } catch (const Failure &failure) {
            std::fprintf(stderr, "send: %s\n", qPrintable(failure.message()));
        }
        // Also runs after a failure, which spaces out retries. The interval is added to the time
        // the send took.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(every * 1000);
        co_await qCoro(&pause, &QTimer::timeout);
    }
    // The last notices arrive.
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(5000);
    co_await qCoro(&settle, &QTimer::timeout);
    std::printf("sent: %d  notifications received: %d\n", sent, server.count);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("role"), QStringLiteral("watch or send"));
    parser.addOptions({{QStringLiteral("engine"), QStringLiteral("engine URL"), QStringLiteral("url")},
                       {QStringLiteral("email"), QStringLiteral("account"), QStringLiteral("email")},
                       {QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("password")},
                       {QStringLiteral("minutes"), QStringLiteral("duration"), QStringLiteral("n"), QStringLiteral("10")},
                       {QStringLiteral("every"), QStringLiteral("seconds between messages"), QStringLiteral("s"),
                        QStringLiteral("10")},
                       {QStringLiteral("to"), QStringLiteral("recipient"), QStringLiteral("email")},
                       {QStringLiteral("link"), QStringLiteral("mailbox to link"), QStringLiteral("email:password")}});
    // Exits the process itself on an unknown option, so the lines below see only parsed arguments.
    parser.process(app);
    const QString role = parser.positionalArguments().value(0);
    const QUrl engine(parser.value(QStringLiteral("engine")));
    const int minutes = parser.value(QStringLiteral("minutes")).toInt();
    // The captures live in this closure, not in the coroutine's frame, so `run` must outlive the
    // task; as a local of main it lasts past exec(). Any role other than "watch" takes the send
    // branch.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            if (role == QLatin1String("watch"))
                co_await watch(engine, parser.value(QStringLiteral("email")), parser.value(QStringLiteral("password")),
                               minutes, parser.values(QStringLiteral("link")));
            else
                co_await send(engine, parser.value(QStringLiteral("email")), parser.value(QStringLiteral("password")),
                              minutes, parser.value(QStringLiteral("every")).toInt(), parser.values(QStringLiteral("to")));
        } catch (const Failure &failure) {
            std::fprintf(stderr, "%s\n", qPrintable(failure.message()));
        }
        // Reached after success and after a reported Failure alike; it is what makes exec()
        // return.
        QCoreApplication::quit();
    };
    // QCoro tasks start at once: this call runs to the first suspension, and the event loop
    // started by exec() resumes the rest.
    QCoro::Task<void> task = run();
    return QGuiApplication::exec();
}

#include "bench_desktop_watch.moc"
