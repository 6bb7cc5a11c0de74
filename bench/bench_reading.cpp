// What reading costs: resident memory of the client (its own process and the web engine's
// helper processes) before and after the first HTML message and after the tenth, and the time
// from opening a message to the message shown, for plain text and for HTML with the web engine
// already running. Messages come from memory, so the figures are the client's alone; the
// service's own answer time is in the engine's figures.
//
// Run under a real X server:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QTWEBENGINE_DISABLE_SANDBOX=1 build/release/bench/bench_reading
// A long reading session instead (300 HTML messages one after another, each read for 250 ms;
// memory after the 1st, 10th, 30th, 100th and 300th, and every open time):
//   ... bench_reading --in-a-row 300 --read-ms 250
// (OSTREL_BENCH_TIMES=1 also prints each message's open time and the Pss after it.)
#include "core/service_registry.h"
#include "features/mail/data/repositories/file_saver_impl.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/email_web_backend.h"
#include "features/mail/presentation/views/message_view.h"
#include "process_tree.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

// Answers every message at once from memory.
class MemoryMail : public MailRepository
{
public:
    QCoro::Task<QList<Folder>> folders() override { co_return QList<Folder>{}; }
    QCoro::Task<PagedMessages> messages(QString, std::optional<MailCategory>, qint64, qint64,
                                        std::optional<QString>) override
    {
        co_return PagedMessages{};
    }
    QCoro::Task<Message> message(QString folder, qint64 uid, bool) override
    {
        Message m;
        m.uid = uid;
        m.folder = folder;
        m.subject = QStringLiteral("Mensagem %1").arg(uid);
        m.from = {Address{QStringLiteral("Lojas Aurora"), QStringLiteral("ofertas@lojasaurora.com.br")}};
        m.to = {Address{QStringLiteral("Joana Prado"), QStringLiteral("demo@ostrel.test")}};
        m.date = QDateTime::currentDateTime();
        m.text = QStringLiteral("Olá, Joana!\n\nSeparamos ofertas especiais para você.\n").repeated(20);
        if (uid >= 1000) {
            m.remoteImages = 4;
            QString html = QStringLiteral("<table width=\"600\" align=\"center\"><tr><td><h1 style=\"color:#E0A526\">Oferta %1</h1>").arg(uid);
            for (int i = 0; i < 40; ++i)
                html += QStringLiteral("<p>Olá, Joana! Separamos ofertas especiais para você. <a href=\"https://exemplo.com.br/%1\">Ver</a></p>").arg(i);
            m.html = html + QStringLiteral("</td></tr></table>");
        }
        co_return m;
    }
    QCoro::Task<QByteArray> attachment(QString, qint64, qint64) override { co_return QByteArray(); }
    QCoro::Task<void> applyAction(QString, QList<qint64>, MailAction, std::optional<QString>) override { co_return; }
    QCoro::Task<qint64> applyAll(QString, MailAction, std::optional<MailCategory>, std::optional<QString>,
                                 std::optional<QString>) override
    {
        co_return 0;
    }
    QCoro::Task<TabsConfig> tabs() override { co_return TabsConfig{}; }
    QCoro::Task<TabsConfig> saveTabs(QList<MailCategory>) override { co_return TabsConfig{}; }
    QCoro::Task<void> moveSenderToCategory(QString, MailCategory) override { co_return; }
    QCoro::Task<void> forgetSender(QString) override { co_return; }
    QCoro::Task<void> trustImages(QString) override { co_return; }
    std::unique_ptr<MailEventStream> events() override { return nullptr; }
};

using bench::TreeUsage;

TreeUsage treeMemory()
{
    return bench::treeUsage();
}

void printKinds(const char *what, const TreeUsage &memory)
{
    std::printf("  %s by process (Pss): %s\n", what, qPrintable(bench::kindsText(memory)));
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Opens one message in a fresh view (the previous one goes, as in the mail window) and gives
// the milliseconds until it is shown: the body laid out and painted, or the web view's document
// loaded.
double open(QWidget &window, QVBoxLayout *layout, MessageView *&view, const MailboxScope &scope, qint64 uid)
{
    delete view;
    QElapsedTimer clock;
    clock.start();
    view = new MessageView(scope, QStringLiteral("INBOX"), uid, [] {}, {}, &window);
    layout->addWidget(view);
    QEventLoop loop;
    bool done = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            return;
        if (!view->findChild<QWidget *>(QStringLiteral("message-header")))
            return;
        if (EmailFrame *frame = view->frame()) {
            QObject::connect(frame, &EmailFrame::loaded, &loop, [&] {
                done = true;
                loop.quit();
            });
            poll.stop();
            return;
        }
        view->repaint();
        done = true;
        loop.quit();
    });
    poll.start();
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}

void report(const char *what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-34s median %7.1f ms   worst %7.1f ms   (n=%zu)\n", what, median, times.back(), times.size());
}

// A long reading session: `count` HTML messages opened one after another, each read for
// `readMs` before the next (the web engine makes its next renderer ready meanwhile). Memory is
// read at the end of each message's reading time.
int session(QWidget &window, QVBoxLayout *layout, const MailboxScope &scope, int count, int readMs)
{
    MessageView *view = nullptr;
    open(window, layout, view, scope, 1);
    settle(1000);
    const TreeUsage before = treeMemory();
    std::vector<double> times;
    std::vector<TreeUsage> after;
    std::vector<int> marks{10, 30, 100, 300};
    if (std::find(marks.begin(), marks.end(), count) == marks.end())
        marks.push_back(count);
    double peak = 0;
    int peakAt = 0;
    int maxRenderers = 0;
    // Messages shown in a web view other than the one before: a fresh renderer took over.
    std::vector<int> switches;
    const QWidget *lastWeb = nullptr;
    for (int i = 1; i <= count; ++i) {
        times.push_back(open(window, layout, view, scope, 1000 + i));
        const QWidget *web = view->frame() ? view->frame()->webView() : nullptr;
        if (lastWeb && web != lastWeb)
            switches.push_back(i);
        lastWeb = web;
        settle(readMs);
        const TreeUsage now = treeMemory();
        after.push_back(now);
        if (i > 1 && now.pssMb > peak) {
            peak = now.pssMb;
            peakAt = i;
        }
        maxRenderers = std::max(maxRenderers, now.processesByKind.value(QStringLiteral("renderer")));
    }
    const TreeUsage &first = after.front();
    std::printf("%d HTML messages in a row, %d ms of reading each\n", count, readMs);
    std::printf("  client before the first HTML message  %7.1f MB Pss\n", before.pssMb);
    std::printf("  whole client, one HTML message open   %7.1f MB Pss (%.1f MB summed RSS)\n", first.pssMb, first.rssMb);
    printKinds("  after the 1st", first);
    for (int mark : marks) {
        if (mark > count)
            continue;
        const TreeUsage &at = after[mark - 1];
        std::printf("  after the %-4d %7.1f MB Pss  %+6.1f MB over the first   (%s)\n", mark, at.pssMb,
                    at.pssMb - first.pssMb, qPrintable(bench::kindsText(at)));
    }
    std::printf("  highest after the first: %.1f MB Pss (%+.1f MB) after message %d; at most %d renderer processes at once\n",
                peak, peak - first.pssMb, peakAt, maxRenderers);
    // The first starts the web engine (its own figure above); the goal is for the others.
    std::printf("  the 1st (web engine cold): %.1f ms\n", times.front());
    if (count > 1) {
        std::vector<double> sorted(times.begin() + 1, times.end());
        std::sort(sorted.begin(), sorted.end());
        const auto worst = std::max_element(times.begin() + 1, times.end());
        const auto over = std::count_if(times.begin() + 1, times.end(), [](double ms) { return ms >= 100.0; });
        std::printf("  the 2nd to the %dth, open to loaded: median %.1f ms, worst %.1f ms (message %d), %d of %d at or over 100 ms%s\n",
                    count, sorted[sorted.size() / 2], *worst, int(worst - times.begin()) + 1, int(over), count - 1,
                    over == 0 ? " (every one under 100 ms)" : "");
    }
    if (!switches.empty()) {
        std::vector<double> at;
        for (int i : switches)
            at.push_back(times[i - 1]);
        std::sort(at.begin(), at.end());
        std::printf("  a fresh renderer took over %zu times; those opens: median %.1f ms, worst %.1f ms\n", switches.size(),
                    at[at.size() / 2], at.back());
    }
    if (qEnvironmentVariableIsSet("OSTREL_BENCH_TIMES")) {
        for (int i = 0; i < count; ++i)
            std::printf("    %d %.1f ms %.1f MB%s\n", i + 1, times[i], after[i].pssMb,
                        std::find(switches.begin(), switches.end(), i + 1) != switches.end() ? " (fresh renderer)" : "");
    }
    delete view;
    EmailFrame::releaseEngine();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ostrel::EmailFrame::prepareApplication();
    QApplication app(argc, argv);
    MemoryMail mail;
    ServiceRegistry services;
    services.registerFactory<FileSaver>([] { return std::make_unique<FileSaverImpl>(QDir::tempPath()); });
    MailboxScope scope;
    scope.app.services = &services;
    scope.repository = &mail;

    QWidget window;
    window.resize(900, 800);
    auto *layout = new QVBoxLayout(&window);
    window.show();
    MessageView *view = nullptr;
    if (!EmailFrame::supported()) {
        std::printf("no web view here (run under xvfb-run, without OSTREL_EMAIL_FALLBACK)\n");
        return 1;
    }
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--in-a-row")); at >= 0) {
        const int count = arguments.value(at + 1, QStringLiteral("300")).toInt();
        const qsizetype read = arguments.indexOf(QStringLiteral("--read-ms"));
        const int readMs = read >= 0 ? arguments.value(read + 1).toInt() : 250;
        return session(window, layout, scope, std::max(1, count), std::max(0, readMs));
    }

    // Plain text in a window that never held a web view: the window is painted by the raster
    // backing store alone, without the GL composition a web view brings to its window.
    std::vector<double> plainAlone;
    for (int i = 0; i < 20; ++i)
        plainAlone.push_back(open(window, layout, view, scope, 100 + i));
    settle(1000);
    const TreeUsage before = treeMemory();
    std::printf("web engine loaded before the first HTML message: %s\n", EmailWebBackend::loaded() ? "yes" : "no");
    const double first = open(window, layout, view, scope, 1000);
    settle(2000);
    const TreeUsage afterFirst = treeMemory();
    for (qint64 uid = 1001; uid < 1010; ++uid)
        open(window, layout, view, scope, uid);
    settle(2000);
    const TreeUsage afterTenth = treeMemory();

    std::printf("memory of the client and its web engine helpers: proportional (resident)\n");
    std::printf("  before the first HTML message   %7.1f MB (%.1f MB)\n", before.pssMb, before.rssMb);
    std::printf("  after the first                 %7.1f MB (%.1f MB)  +%.1f MB (+%.1f MB)\n", afterFirst.pssMb,
                afterFirst.rssMb, afterFirst.pssMb - before.pssMb, afterFirst.rssMb - before.rssMb);
    std::printf("  after the tenth                 %7.1f MB (%.1f MB)  +%.1f MB (+%.1f MB) over the first\n",
                afterTenth.pssMb, afterTenth.rssMb, afterTenth.pssMb - afterFirst.pssMb,
                afterTenth.rssMb - afterFirst.rssMb);
    printKinds("before the first", before);
    printKinds("after the first ", afterFirst);
    printKinds("after the tenth ", afterTenth);
    std::printf("first HTML message, engine cold: %.1f ms\n", first);

    std::vector<double> plain;
    std::vector<double> html;
    for (int i = 0; i < 20; ++i) {
        plain.push_back(open(window, layout, view, scope, 10 + i));
        html.push_back(open(window, layout, view, scope, 2000 + i));
    }
    report("plain text, no web view yet", plainAlone);
    report("plain text, open to painted", plain);
    report("HTML, cached engine, to loaded", html);

    // What the hidden window does: the web engine let go, then the next HTML message.
    open(window, layout, view, scope, 1);
    settle(500);
    const TreeUsage held = treeMemory();
    EmailFrame::releaseEngine();
    settle(3000);
    const TreeUsage released = treeMemory();
    std::printf("web engine released (no HTML message open):\n");
    std::printf("  before release %7.1f MB (%.1f MB)   after %7.1f MB (%.1f MB)   %+.1f MB over the client before any HTML\n",
                held.pssMb, held.rssMb, released.pssMb, released.rssMb, released.pssMb - before.pssMb);
    printKinds("after release   ", released);
    const double again = open(window, layout, view, scope, 3000);
    std::printf("first HTML message after the release: %.1f ms\n", again);
    delete view;
    EmailFrame::releaseEngine();
    return 0;
}
