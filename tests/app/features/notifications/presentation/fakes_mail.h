#pragma once

#include "app/features/accounts/presentation/fakes_calls.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/notifications/domain/notifier.h"

#include <QMap>
#include <QPointer>

namespace ostrel::test {

// A mail event stream the test drives by emitting its `event` signal.
class FakeMailEventStream : public MailEventStream
{
public:
    void listen() override { listening = true; }
    void cancel() override { cancelled = true; }

    bool listening = false;
    bool cancelled = false;
};

// Pages wait for the test, labelled "folder|category|page|pageSize"; other operations are
// not used by the holders tested with it and fail.
class FakeMailRepository : public MailRepository
{
public:
    using Streams = QMap<QString, QPointer<FakeMailEventStream>>;

    FakeMailRepository(QString mailbox, PendingCalls<PagedMessages> &pages, Streams &streams)
        : m_mailbox(std::move(mailbox))
        , m_pages(pages)
        , m_streams(streams)
    {
    }

    // Not a coroutine, so the exception leaves at the call itself rather than when the task is
    // awaited.
    QCoro::Task<QList<Folder>> folders() override { throw unused(); }
    QCoro::Task<PagedMessages> messages(QString folder, std::optional<MailCategory> category,
                                        qint64 page, qint64 pageSize,
                                        std::optional<QString>) override
    {
        return wait(QStringList{m_mailbox, folder, category ? category->id : QStringLiteral("-"),
                                QString::number(page), QString::number(pageSize)}
                        .join('|'));
    }
    QCoro::Task<Message> message(QString, qint64, bool) override { throw unused(); }
    QCoro::Task<QByteArray> attachment(QString, qint64, qint64) override { throw unused(); }
    QCoro::Task<void> applyAction(QString, QList<qint64>, MailAction,
                                  std::optional<QString>) override
    {
        throw unused();
    }
    QCoro::Task<qint64> applyAll(QString, MailAction, std::optional<MailCategory>,
                                 std::optional<QString>, std::optional<QString>) override
    {
        throw unused();
    }
    QCoro::Task<TabsConfig> tabs() override { throw unused(); }
    QCoro::Task<TabsConfig> saveTabs(QList<MailCategory>) override { throw unused(); }
    QCoro::Task<void> moveSenderToCategory(QString, MailCategory) override { throw unused(); }
    QCoro::Task<void> forgetSender(QString) override { throw unused(); }
    QCoro::Task<void> trustImages(QString) override { throw unused(); }

    std::unique_ptr<MailEventStream> events() override
    {
        auto made = std::make_unique<FakeMailEventStream>();
        // The caller owns the stream; the QPointer turns null once it is destroyed, which lets
        // tests see that it is gone. A later call for the same mailbox replaces the entry.
        m_streams[m_mailbox] = made.get();
        return made;
    }

private:
    static Failure unused() { return Failure(QStringLiteral("not used by this test")); }
    // Nothing of this object is used after the wait, so the answer may arrive once the repository
    // is gone.
    QCoro::Task<PagedMessages> wait(QString label) { co_return co_await m_pages.call(label); }

    QString m_mailbox;
    PendingCalls<PagedMessages> &m_pages;
    Streams &m_streams;
};

class RecordingNotifier : public Notifier
{
public:
    QList<NewMailNotice> shown;

    QCoro::Task<void> init() override { co_return; }
    void show(const NewMailNotice &notice) override { shown.append(notice); }
};

} // namespace ostrel::test
