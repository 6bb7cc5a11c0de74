// The message list under load: a page of 50 rows applied to the model and painted, one row
// changing among 10,000 loaded ones, scrolling through 10,000 loaded rows frame by frame, and
// the resident memory with those rows loaded. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
#include "core/theme/theme_host.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

// A mailbox in memory that answers at once: one inbox of `rows` messages.
class MemoryRepository : public MailRepository
{
public:
    explicit MemoryRepository(int rows)
    {
        const QStringList names{QStringLiteral("Joana Araújo"), QStringLiteral("Loja Exemplo"),
                                QStringLiteral("Equipe de Suporte"), QStringLiteral("Carlos Mendes")};
        for (int i = 0; i < rows; ++i) {
            MessageSummary row;
            row.uid = 100000 - i;
            row.subject = QStringLiteral("Relatório trimestral de vendas — revisão %1 com os números do período").arg(i);
            row.from = {Address{names.at(i % names.size()), QStringLiteral("contato%1@exemplo.com.br").arg(i % 97)}};
            row.date = QDateTime(QDate(2026, 1, 1).addDays(-(i / 40)), QTime(9, 30));
            row.seen = i % 3 != 0;
            row.flagged = i % 7 == 0;
            m_rows.append(row);
        }
    }

    QList<MessageSummary> m_rows;

    QCoro::Task<QList<Folder>> folders() override
    {
        co_return QList<Folder>{Folder{QStringLiteral("INBOX"), FolderRole::inbox, m_rows.size(), 0}};
    }
    QCoro::Task<PagedMessages> messages(QString, std::optional<MailCategory>, qint64 page, qint64 pageSize,
                                        std::optional<QString>) override
    {
        PagedMessages answer;
        answer.page = page;
        answer.pageSize = pageSize;
        answer.total = m_rows.size();
        answer.messages = m_rows.mid((page - 1) * pageSize, pageSize);
        co_return answer;
    }
    QCoro::Task<Message> message(QString, qint64, bool) override { co_return Message{}; }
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

// Runs a task that finishes without waiting (every answer above is immediate).
void run(QCoro::Task<void> task)
{
    while (!task.isReady())
        QCoreApplication::processEvents();
}

// The list as the mailbox screen shows it, in a themed window.
struct Screen
{
    MemoryRepository repo;
    MailboxCubit cubit;
    QWidget window;
    MessageList *list;

    Screen(int rows, QSize size, bool paged)
        : repo(rows)
        , cubit(repo, false)
    {
        new ThemeHost(&window, ostrelTheme(Appearance::light));
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        MailboxScope scope;
        scope.mailbox = &cubit;
        scope.repository = &repo;
        list = new MessageList(scope, &window);
        list->setPaged(paged);
        column->addWidget(list);
        window.resize(size);
        window.show();
        run(cubit.start());
        QCoreApplication::processEvents();
    }

    void loadAll()
    {
        while (cubit.state().hasMore)
            run(cubit.loadMore());
        QCoreApplication::processEvents();
    }

    void paint() { list->view()->viewport()->repaint(); }
};

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

// Wide layout: the next page of 50 replaces the one shown (50 rows out, 50 in) and is painted.
void BM_ApplyAndPaintPageOf50(benchmark::State &state)
{
    Screen screen(100, QSize(1200, 2400), true);
    bool second = false;
    for (auto _ : state) {
        if (second)
            screen.cubit.prevPage();
        else
            run(screen.cubit.nextPage());
        second = !second;
        screen.paint();
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ApplyAndPaintPageOf50)->Unit(benchmark::kMillisecond);

// Narrow layout with 10,000 rows loaded: one row is read (a live update or a click) and the
// visible part repainted; the model compares keys but touches only that row.
void BM_OneRowChangesIn10000(benchmark::State &state)
{
    Screen screen(10000, QSize(480, 900), false);
    screen.loadAll();
    int i = 0;
    for (auto _ : state) {
        const MessageSummary row = screen.cubit.state().messages.at(i++ % 40);
        screen.cubit.select(row);
        screen.paint();
    }
}
BENCHMARK(BM_OneRowChangesIn10000)->Unit(benchmark::kMillisecond);

// Scrolling from the first to the last of 10,000 loaded rows, one wheel step (120 px) a frame;
// each frame is the scroll plus the repaint of the visible rows. Also the memory with the
// first page and with all 10,000 rows loaded.
void BM_Scroll10000Rows(benchmark::State &state)
{
    for (auto _ : state) {
        Screen screen(10000, QSize(480, 900), false);
        screen.paint();
        const double firstPage = residentMegabytes();
        screen.loadAll();
        screen.paint();
        QScrollBar *bar = screen.list->view()->verticalScrollBar();
        std::vector<double> frames;
        QElapsedTimer clock;
        for (int value = 0; value <= bar->maximum(); value += 120) {
            clock.start();
            bar->setValue(value);
            screen.paint();
            frames.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        const double loaded = residentMegabytes();
        state.counters["rows"] = screen.list->model()->messageCount();
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["frame_median_ms"] = percentile(frames, 0.5);
        state.counters["frame_p99_ms"] = percentile(frames, 0.99);
        state.counters["frame_worst_ms"] = percentile(frames, 1.0);
        state.counters["frames_over_16ms"] =
            static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.0; }));
        state.counters["rss_first_page_MB"] = firstPage;
        state.counters["rss_10000_rows_MB"] = loaded;
    }
}
BENCHMARK(BM_Scroll10000Rows)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
