/*
 * Finds new mail by comparing inbox uids with the highest one seen before. watch() builds one
 * Watch per mailbox, and its first check, like each later inbox event, goes through _trigger to
 * _check. That coroutine reads the first page, raises the baseline and passes unseen rows above
 * the old one to _notify, which decides whether a notice is shown. Checks suspend while the
 * repository answers, so the flags and epoch in Watch tell them what changed meanwhile.
 */
#include "features/notifications/presentation/cubit/new_mail_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/failure.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/notifications/domain/notifier.h"

#include <QList>

#include <algorithm>
#include <utility>
#include <vector>

namespace ostrel {

namespace {
const QString kInbox = QStringLiteral("INBOX");
}

// One watched mailbox. Checks hold it by a shared pointer, so a watch removed (or a holder
// deleted) while a check waits for the service stays valid until that check has ended.
struct NewMailCubit::Watch
{
    QString mailbox;
    Space space;
    std::unique_ptr<MailRepository> repository;
    std::unique_ptr<MailEventStream> subscription; // none once removed
    // None means no check has finished yet, so the next one only learns; 0 means the inbox was
    // seen empty, so any later mail is new.
    std::optional<qint64> baseline; // highest uid seen in the inbox
    bool running = false;
    // Set by a trigger that came during a running check; several such triggers still make one
    // follow-up.
    bool pending = false;
    bool removed = false;
    // Counts changes of the tab the checks read; an answer for an older one is stale.
    quint64 epoch = 0;
};

NewMailCubit::NewMailCubit(Notifier &notifier, RepositoryFactory repositories, Clock clock,
                           QObject *parent)
    : Cubit<NewMailState>(NewMailState{}, parent)
    , m_notifier(notifier)
    , m_repositories(std::move(repositories))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

NewMailCubit::Baselines NewMailCubit::baselines() const
{
    Baselines known;
    for (const auto &[address, watch] : m_watches) {
        // A watch whose first check has not finished has nothing to report and is left out.
        if (watch->baseline)
            known.insert(address, *watch->baseline);
    }
    return known;
}

NewMailCubit::~NewMailCubit()
{
    close();
}

void NewMailCubit::watch(const OstrelAccount &account)
{
    if (isClosed())
        return;
    // Address → space, in first-seen order; a later space listing the same address wins.
    std::vector<std::pair<QString, Space>> wanted;
    for (const Space &space : account.spaces) {
        if (space.notify.mode == NotifyMode::off)
            continue;
        for (const LinkedMailbox &mailbox : space.mailboxes) {
            auto found = std::find_if(wanted.begin(), wanted.end(),
                                      [&](const auto &entry) { return entry.first == mailbox.email; });
            if (found != wanted.end())
                found->second = space;
            else
                wanted.emplace_back(mailbox.email, space);
        }
    }
    auto isWanted = [&wanted](const QString &address) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const auto &entry) { return entry.first == address; });
    };

    // Drops watches no longer wanted. _end comes before the erase because a suspended check may
    // still hold the Watch and must find it marked as removed.
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (isWanted(it->first)) {
            ++it;
            continue;
        }
        _end(*it->second);
        it = m_watches.erase(it);
    }

    NewMailState next;
    for (const auto &[address, space] : wanted) {
        next.watched.insert(address);
        auto existing = m_watches.find(address);
        if (existing != m_watches.end()) {
            // A mailbox already watched keeps its repository, subscription and, unless primaryOnly
            // flipped, its baseline; only the space settings are replaced.
            Watch &watch = *existing->second;
            if (watch.space.notify.primaryOnly != space.notify.primaryOnly) {
                // The checks now read another list: its uids say nothing about the old one.
                watch.baseline.reset();
                ++watch.epoch;
            }
            watch.space = space;
            continue;
        }
        std::unique_ptr<MailRepository> repository = m_repositories(address);
        if (!repository)
            continue;
        auto watch = std::make_shared<Watch>();
        watch->mailbox = address;
        watch->space = space;
        watch->repository = std::move(repository);
        // Must be in place before the first check, which would otherwise take mail that arrived
        // between runs as already known. Each carried value is used once, then dropped.
        if (const auto carried = m_carried.find(address); carried != m_carried.end()) {
            watch->baseline = carried.value();
            m_carried.erase(carried);
        }
        m_watches.emplace(address, watch);
        _trigger(watch);
        watch->subscription = watch->repository->events();
        if (watch->subscription) {
            // The watch owns the subscription, so a strong pointer in its handler would form a
            // cycle and keep both alive.
            std::weak_ptr<Watch> weak = watch;
            connect(watch->subscription.get(), &MailEventStream::event, this,
                    [this, weak](const MailEvent &event) {
                        const auto *changed = std::get_if<FolderChanged>(&event);
                        if (!changed || changed->folder != kInbox)
                            return;
                        if (std::shared_ptr<Watch> target = weak.lock())
                            _trigger(target);
                    });
            // Called after connect, so that events raised from here on find their receiver.
            watch->subscription->listen();
        }
    }
    publish(std::move(next));
}

void NewMailCubit::setActive(const std::optional<QString> &mailbox, bool active)
{
    // Only stored: the next _notify reads both values, and no check is started.
    m_activeMailbox = mailbox;
    m_windowActive = active;
}

void NewMailCubit::close()
{
    // A second call, as from the destructor after an explicit close, finds no watches left to end.
    for (auto &[address, watch] : m_watches)
        _end(*watch);
    m_watches.clear();
    Cubit<NewMailState>::close();
}

void NewMailCubit::_end(Watch &watch)
{
    watch.removed = true;
    if (watch.subscription) {
        watch.subscription->cancel();
        watch.subscription.reset();
    }
}

void NewMailCubit::_trigger(const std::shared_ptr<Watch> &watch)
{
    if (isClosed() || watch->removed)
        return;
    // The check runs on its own; callers such as watch() do not wait for its result.
    detach(_check(watch), "NewMailCubit.check");
}

QCoro::Task<void> NewMailCubit::_check(std::shared_ptr<Watch> watch)
{
    // Checks of one watch never overlap: a trigger meanwhile becomes one follow-up check.
    if (watch->running) {
        watch->pending = true;
        co_return;
    }
    watch->running = true;
    // Also when an unexpected error ends the check, so that later triggers still check.
    struct Release
    {
        Watch &watch;
        ~Release()
        {
            watch.running = false;
            watch.pending = false;
        }
    } release{*watch};

    // The cubit can be deleted during the await below, so guard is tested before this is used
    // again.
    auto guard = guardOf(this);
    do {
        watch->pending = false;
        // Remembered before the await. If watch() flips primaryOnly meanwhile, the numbers differ
        // and the page is discarded, since it came from the other list.
        const quint64 epoch = watch->epoch;
        std::optional<MailCategory> category;
        if (watch->space.notify.primaryOnly)
            category = MailCategory::builtins().first();
        std::optional<PagedMessages> page;
        try {
            page = co_await watch->repository->messages(kInbox, category, 1, pageSize);
        } catch (const Failure &) {
            // Silent: the next change of the inbox checks again.
        }
        if (!guard)
            co_return;
        // In a do-while, continue jumps to the condition, so a pending trigger still gets its
        // check. After a failure the baseline is unchanged, and mail missed now counts as new next
        // time.
        if (!page)
            continue;
        if (watch->removed && watch->baseline)
            co_return;
        if (watch->epoch != epoch) {
            // Read with the old tab setting: read again with the new one.
            watch->pending = true;
            continue;
        }
        const std::optional<qint64> old = watch->baseline;
        if (page->messages.isEmpty()) {
            // An inbox emptied later keeps its old baseline instead of falling back to 0.
            if (!old)
                watch->baseline = 0;
            continue;
        }
        qint64 top = 0;
        for (const MessageSummary &row : page->messages)
            top = std::max(top, row.uid);
        // Never lowered: if 43 was seen and then deleted, a page topped by 42 leaves 43. It is
        // raised before _notify, so mail whose notice is held back is not announced later.
        watch->baseline = std::max(old.value_or(0), top);
        if (!old)
            continue; // the first check only learns what is there
        QList<MessageSummary> fresh;
        // With an old baseline of 40 and rows 43 unseen, 42 seen and 41 unseen, fresh holds 43 and
        // 41 and the baseline is now 43.
        for (const MessageSummary &row : page->messages) {
            if (row.uid > *old && !row.seen)
                fresh.append(row);
        }
        _notify(*watch, fresh);
    } while (watch->pending);
}

void NewMailCubit::_notify(const Watch &watch, const QList<MessageSummary> &fresh)
{
    if (fresh.isEmpty() || isClosed() || watch.removed)
        return;
    // A notice outside the schedule is dropped, not kept for later.
    if (!watch.space.notify.allows(m_clock()))
        return;
    // With no mailbox open the optional is empty and equals no address, so the notice goes out.
    if (m_activeMailbox == watch.mailbox && m_windowActive)
        return;
    // The first row in page order stands for all: one mail gives sender and subject, three give "3
    // e-mails novos" with this sender and subject in the body.
    const MessageSummary &first = fresh.first();
    const QString sender =
        first.from.isEmpty() ? QStringLiteral("(sem remetente)") : first.from.first().display();
    const QString subject = first.subject.isEmpty() ? QStringLiteral("(sem assunto)") : first.subject;
    NewMailNotice notice;
    notice.mailbox = watch.mailbox;
    notice.spaceName = watch.space.name;
    if (fresh.size() == 1) {
        notice.title = sender;
        notice.body = subject;
    } else {
        notice.title = QString::number(fresh.size()) + QStringLiteral(" e-mails novos");
        notice.body = sender + QStringLiteral(": ") + subject;
    }
    notice.silent = watch.space.notify.silent;
    m_notifier.show(notice);
}

} // namespace ostrel
