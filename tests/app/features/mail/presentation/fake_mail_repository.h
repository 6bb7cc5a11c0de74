/*
 * Stands in for the mail service in tests: an in-memory mailbox whose answers the test can delay
 * and reorder. Every coroutine request builds a FakeCall and passes it to record(), which attaches
 * a Gate and appends a copy to `calls`. The request then awaits that gate and answers through a
 * replaceable function. Both copies share one gate, so releasing the recorded one resumes the
 * waiting request. `hold` must be set before a request is made, because the gate starts open or
 * closed at recording time. The free functions at the end build test rows and folders.
 */
#pragma once

#include "core/failure.h"
#include "features/mail/domain/repositories/mail_repository.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel::test {

// Holds a call until the test lets it answer. Opening it resumes the waiting call at once,
// so the test decides the exact order in which answers arrive.
class Gate
{
public:
    explicit Gate(bool open) : m_open(open) {}

    void open()
    {
        // Opening twice does nothing, so release() may be called on a call already answered, as
        // the repository's destructor does.
        if (m_open)
            return;
        m_open = true;
        std::vector<std::coroutine_handle<>> waiting;
        // Move the handles out first: a resumed coroutine runs inside this loop, and from here on
        // the loop touches no member, so it holds even if that coroutine drops the last reference
        // to the gate.
        waiting.swap(m_waiting);
        for (std::coroutine_handle<> handle : waiting)
            handle.resume();
    }
    [[nodiscard]] bool isOpen() const { return m_open; }

    struct Awaiter
    {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        // The handle does not own the coroutine, so its frame has to stay alive until open()
        // resumes it.
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_open;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// One request the holder made, with everything it sent.
struct FakeCall
{
    // The first six members are filled by position in messages() and applyAll(), so their order
    // has to stay as it is.
    QString op;
    QString folder;
    std::optional<MailCategory> category;
    qint64 page = 0;
    qint64 pageSize = 0;
    std::optional<QString> query;
    qint64 uid = 0;
    bool images = false;
    qint64 index = 0;
    QList<qint64> uids;
    std::optional<MailAction> action;
    std::optional<QString> to;
    QList<MailCategory> tabs;
    QString sender;
    // Null until record() sets it, and then shared by every copy of the call; release() and
    // answered() need a recorded call.
    std::shared_ptr<Gate> gate;

    void release() const { gate->open(); }
    [[nodiscard]] bool answered() const { return gate->isOpen(); }
};

class FakeEventStream : public MailEventStream
{
public:
    void listen() override { listening = true; }
    void cancel() override { cancelled = true; }
    // Emits whatever the two flags say, so a test can also push an event before listen() or after
    // cancel().
    void push(const MailEvent &mailEvent) { emit event(mailEvent); }

    bool listening = false;
    bool cancelled = false;
};

// An in-memory mailbox. By default every call answers at once from the data below; with
// `hold` set, each new call waits until the test releases it.
class FakeMailRepository : public MailRepository
{
public:
    // Read only while a call is being recorded; clearing it later does not release calls already
    // held.
    bool hold = false;
    QList<FakeCall> calls;

    QList<Folder> folderList;
    QMap<QString, QList<MessageSummary>> lists; // rows per folder, newest first

    // Replace to answer otherwise or to throw a Failure.
    std::function<QList<Folder>(const FakeCall &)> onFolders = [this](const FakeCall &) { return folderList; };
    std::function<PagedMessages(const FakeCall &)> onMessages = [this](const FakeCall &call) {
        // An unknown folder gives an empty page with total 0. The category and query are ignored,
        // so a search returns the folder's rows unfiltered.
        return slice(lists.value(call.folder), call.page, call.pageSize);
    };
    std::function<Message(const FakeCall &)> onMessage = [](const FakeCall &call) {
        Message message;
        message.uid = call.uid;
        message.folder = call.folder;
        message.imagesShown = call.images;
        return message;
    };
    std::function<QByteArray(const FakeCall &)> onAttachment = [](const FakeCall &call) {
        return QByteArray("bytes-") + QByteArray::number(call.index);
    };
    // applyAction, moveSenderToCategory, forgetSender, trustImages.
    std::function<void(const FakeCall &)> onChange = [](const FakeCall &) {};
    std::function<qint64(const FakeCall &)> onApplyAll = [](const FakeCall &) { return qint64(0); };
    std::function<TabsConfig(const FakeCall &)> onTabs = [this](const FakeCall &call) {
        // tabs() and saveTabs() share this handler, and only a save changes the stored config.
        if (call.op == QLatin1String("saveTabs"))
            config.tabs = call.tabs;
        return config;
    };
    TabsConfig config{MailCategory::builtins(), {}};

    // The caller owns each stream; an entry here turns null once its stream is destroyed.
    QList<QPointer<FakeEventStream>> streams;

    ~FakeMailRepository() override
    {
        // Calls still held end now, so that no coroutine frame is left behind.
        hold = false;
        // Go by index and read size() each time: a resumed coroutine may make another request,
        // which appends to `calls` and would invalidate an iterator.
        for (int i = 0; i < calls.size(); ++i)
            calls[i].release();
    }

    [[nodiscard]] static PagedMessages slice(const QList<MessageSummary> &rows, qint64 page, qint64 pageSize)
    {
        PagedMessages answer;
        answer.page = page;
        answer.pageSize = pageSize;
        answer.total = rows.size();
        // Pages count from 1: page 2 of size 50 starts at row 50. mid() shortens the last page and
        // gives an empty list past the end.
        answer.messages = rows.mid((page - 1) * pageSize, pageSize);
        return answer;
    }

    // The copies share their gates with `calls`, so releasing a returned call answers the real
    // one.
    [[nodiscard]] QList<FakeCall> callsTo(const QString &op) const
    {
        QList<FakeCall> matching;
        for (const FakeCall &call : calls) {
            if (call.op == op)
                matching.append(call);
        }
        return matching;
    }
    // The first call not yet answered.
    [[nodiscard]] std::optional<FakeCall> nextHeld() const
    {
        for (const FakeCall &call : calls) {
            if (!call.answered())
                return call;
        }
        return std::nullopt;
    }
    [[nodiscard]] int heldCount() const
    {
        int held = 0;
        for (const FakeCall &call : calls)
            held += call.answered() ? 0 : 1;
        return held;
    }
    void releaseAll()
    {
        // Look again after each release, because an answer can lead to a new held request, which
        // is released here too.
        while (std::optional<FakeCall> call = nextHeld())
            call->release();
    }

    QCoro::Task<QList<Folder>> folders() override
    {
        const FakeCall call = record({QStringLiteral("folders")});
        co_await call.gate->wait();
        co_return onFolders(call);
    }
    QCoro::Task<PagedMessages> messages(QString folder, std::optional<MailCategory> category, qint64 page,
                                        qint64 pageSize, std::optional<QString> query) override
    {
        FakeCall call{QStringLiteral("messages"), folder, category, page, pageSize, query};
        // Take the returned copy back: record() sets the gate on its own parameter, and without
        // this call.gate would be null at the wait.
        call = record(call);
        co_await call.gate->wait();
        // The handler runs after the gate opens, so it sees the data and the replacement in place
        // at release time, not at request time.
        co_return onMessages(call);
    }
    QCoro::Task<Message> message(QString folder, qint64 uid, bool images) override
    {
        FakeCall call{QStringLiteral("message"), folder};
        call.uid = uid;
        call.images = images;
        call = record(call);
        co_await call.gate->wait();
        co_return onMessage(call);
    }
    QCoro::Task<QByteArray> attachment(QString folder, qint64 uid, qint64 index) override
    {
        FakeCall call{QStringLiteral("attachment"), folder};
        call.uid = uid;
        call.index = index;
        call = record(call);
        co_await call.gate->wait();
        co_return onAttachment(call);
    }
    QCoro::Task<void> applyAction(QString folder, QList<qint64> uids, MailAction action,
                                  std::optional<QString> to) override
    {
        FakeCall call{QStringLiteral("applyAction"), folder};
        call.uids = uids;
        call.action = action;
        call.to = to;
        call = record(call);
        co_await call.gate->wait();
        onChange(call);
    }
    QCoro::Task<qint64> applyAll(QString folder, MailAction action, std::optional<MailCategory> category,
                                 std::optional<QString> query, std::optional<QString> to) override
    {
        // The two zeros fill page and pageSize, which this request lacks, to reach the query's
        // position.
        FakeCall call{QStringLiteral("applyAll"), folder, category, 0, 0, query};
        call.action = action;
        call.to = to;
        call = record(call);
        co_await call.gate->wait();
        co_return onApplyAll(call);
    }
    QCoro::Task<TabsConfig> tabs() override
    {
        const FakeCall call = record({QStringLiteral("tabs")});
        co_await call.gate->wait();
        co_return onTabs(call);
    }
    QCoro::Task<TabsConfig> saveTabs(QList<MailCategory> tabs) override
    {
        FakeCall call{QStringLiteral("saveTabs")};
        call.tabs = tabs;
        call = record(call);
        co_await call.gate->wait();
        co_return onTabs(call);
    }
    QCoro::Task<void> moveSenderToCategory(QString sender, MailCategory category) override
    {
        FakeCall call{QStringLiteral("moveSenderToCategory")};
        call.sender = sender;
        call.category = category;
        call = record(call);
        co_await call.gate->wait();
        onChange(call);
    }
    QCoro::Task<void> forgetSender(QString sender) override
    {
        FakeCall call{QStringLiteral("forgetSender")};
        call.sender = sender;
        call = record(call);
        co_await call.gate->wait();
        onChange(call);
    }
    QCoro::Task<void> trustImages(QString sender) override
    {
        FakeCall call{QStringLiteral("trustImages")};
        call.sender = sender;
        call = record(call);
        co_await call.gate->wait();
        onChange(call);
    }

    std::unique_ptr<MailEventStream> events() override
    {
        // Not recorded in `calls` and not affected by `hold`: the stream is handed over at once
        // and only a pointer is kept.
        auto stream = std::make_unique<FakeEventStream>();
        streams.append(stream.get());
        return stream;
    }

private:
    FakeCall record(FakeCall call)
    {
        call.gate = std::make_shared<Gate>(!hold);
        calls.append(call);
        return call;
    }
};

// Small builders for test data.
inline MessageSummary row(qint64 uid, bool seen = false, std::optional<QString> folder = std::nullopt)
{
    MessageSummary summary;
    summary.uid = uid;
    summary.subject = QStringLiteral("Assunto %1").arg(uid);
    summary.seen = seen;
    summary.folder = std::move(folder);
    return summary;
}

// Rows with UIDs from `from` down to `to`, newest first as the service lists them.
inline QList<MessageSummary> rowsDown(qint64 from, qint64 to, bool seen = false)
{
    QList<MessageSummary> rows;
    // Both ends are included: rowsDown(5, 3) gives 5, 4, 3, and a `from` below `to` gives an empty
    // list.
    for (qint64 uid = from; uid >= to; --uid)
        rows.append(row(uid, seen));
    return rows;
}

inline Folder folder(const QString &name, FolderRole role = FolderRole::other, qint64 unseen = 0,
                     qint64 total = 0)
{
    // Folder takes the total before the unseen count, the reverse of this function's parameters:
    // unseen 2 and total 3 are passed on as 3, 2.
    return Folder{name, role, total, unseen};
}

inline QList<qint64> uidsOf(const QList<MessageSummary> &rows)
{
    QList<qint64> uids;
    for (const MessageSummary &summary : rows)
        uids.append(summary.uid);
    return uids;
}

} // namespace ostrel::test
