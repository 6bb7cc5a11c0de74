// The checks, the message actions and the live updates of MailboxCubit.
#include "features/mail/presentation/cubit/mailbox_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/failure.h"
#include "features/mail/presentation/mail_action_rules.h"

#include <algorithm>

namespace ostrel {

namespace {

// What an action reports when the service answered with something we cannot read (the same
// text the loading operations show).

} // namespace

// After a whole-list check the explicit set starts from the loaded rows: with 50 of 120 rows
// loaded, unchecking one leaves 49 checked, and the 70 rows not loaded are no longer covered.
void MailboxCubit::toggleChecked(qint64 uid)
{
    QSet<qint64> uids;
    if (state().allChecked) {
        for (const MessageSummary &row : state().messages)
            uids.insert(row.uid);
    } else {
        uids = state().checked;
    }
    if (uids.contains(uid))
        uids.remove(uid);
    else
        uids.insert(uid);
    publish(state().withChecked(std::move(uids)));
}

void MailboxCubit::setChecked(const QList<qint64> &uids)
{
    publish(state().withChecked(QSet<qint64>(uids.begin(), uids.end())));
}

void MailboxCubit::checkAll()
{
    MailboxState next = state().withChecked({});
    // Set after `withChecked`, which resets this flag; the other order would lose the whole-list
    // check.
    next.allChecked = true;
    publish(std::move(next));
}

// Acts on `uids`, or on the checked rows when none are given, and shows the effect before the
// service answers. A failure puts back the earlier state with the checks cleared. Success starts
// `_afterAction` detached, so the caller gets its result without waiting for the reload to finish.
QCoro::Task<std::optional<QString>> MailboxCubit::apply(
    MailAction action, std::optional<QString> to, std::optional<QList<qint64>> uids)
{
    if (!state().current)
        co_return std::nullopt;
    // Explicit `uids` win over a whole-list check, so acting on one named row does not reach the
    // whole list.
    if (!uids && state().allChecked)
        co_return co_await _applyAll(action, to);

    // Only loaded rows can match. A UID outside the list is dropped, and when no row is left there
    // is neither a request nor a publish.
    const QSet<qint64> wanted = uids ? QSet<qint64>(uids->begin(), uids->end()) : state().checked;
    QList<MessageSummary> affected;
    for (const MessageSummary &row : state().messages) {
        if (wanted.contains(row.uid))
            affected.append(row);
    }
    if (affected.isEmpty())
        co_return std::nullopt;

    // One request per folder, in the order the folders first occur in the list.
    QList<std::pair<QString, QList<qint64>>> groups;
    // A row without a folder of its own counts as one of the open folder. UIDs 5, 9 and 7 from
    // folders A, B and A give two requests: A with 5 and 7, then B with 9.
    const QString open = state().current->name;
    for (const MessageSummary &row : affected) {
        const QString folder = row.folder.value_or(open);
        auto group = std::find_if(
            groups.begin(), groups.end(), [&](const auto &entry) { return entry.first == folder; });
        if (group == groups.end())
            groups.append({ folder, { row.uid } });
        else
            group->second.append(row.uid);
    }

    auto guard = guardOf(this);
    // Taken before the optimistic publish, because a failure restores the removed rows and the old
    // counts from this copy.
    const MailboxState remembered = state();
    publish(_applied(action, affected));
    const std::optional<QString> target = action == MailAction::move ? to : std::nullopt;
    try {
        for (const auto &[folder, groupUids] : groups) {
            // The holder can go away during a request, so the guard is tested before
            // `m_repository` is read for the next folder.
            if (!guard)
                co_return std::nullopt;
            co_await m_repository.applyAction(folder, groupUids, action, target);
        }
    } catch (const Failure &failure) {
        if (guard)
            publish(remembered.withChecked({}));
        co_return failure.message();
    } catch (const ProtocolError &) {
        // Whether the service did it is unknown: show the list as it was, like a failure.
        if (guard)
            publish(remembered.withChecked({}));
        co_return texts::badAnswer;
    }
    if (guard)
        detach(_afterAction(action), "MailboxCubit reload after an action");
    co_return std::nullopt;
}

// Builds the optimistic state without publishing it. `affected` holds copies of the rows from
// before the action, so the unseen change can still be counted after `next.messages` is altered.
MailboxState MailboxCubit::_applied(MailAction action, const QList<MessageSummary> &affected) const
{
    MailboxState next = state();
    QSet<qint64> uids;
    for (const MessageSummary &row : affected)
        uids.insert(row.uid);
    const qint64 count = affected.size();
    qint64 unseenChange = 0;

    if (action == MailAction::read || action == MailAction::unread) {
        const bool seen = action == MailAction::read;
        for (MessageSummary &row : next.messages) {
            if (uids.contains(row.uid))
                row.seen = seen;
        }
        // Rows already in the wanted state do not count: marking three rows read when one was seen
        // before gives -2, not -3.
        for (const MessageSummary &row : affected) {
            if (row.seen != seen)
                unseenChange += seen ? -1 : 1;
        }
    } else if (action == MailAction::flag || action == MailAction::unflag) {
        for (MessageSummary &row : next.messages) {
            if (uids.contains(row.uid))
                row.flagged = action == MailAction::flag;
        }
    } else {
        // Every action not handled above takes its rows out of the list. The totals drop by the
        // number of rows and stop at zero, as the known count may be lower than the rows removed.
        next.messages.removeIf([&](const MessageSummary &row) { return uids.contains(row.uid); });
        for (const MessageSummary &row : affected) {
            if (!row.seen)
                unseenChange -= 1;
        }
        next.total = std::max<qint64>(0, next.total - count);
        if (next.category) {
            auto entry = next.categories.find(next.category->id);
            if (entry != next.categories.end())
                entry->total = std::max<qint64>(0, entry->total - count);
        }
    }

    // Search results may come from several folders: their counts are left to the next reload.
    if (unseenChange != 0 && !next.query) {
        for (Folder &folder : next.folders) {
            if (next.current && folder.name == next.current->name)
                folder.unseen = std::max<qint64>(0, folder.unseen + unseenChange);
        }
        if (next.category) {
            auto entry = next.categories.find(next.category->id);
            if (entry != next.categories.end())
                entry->unseen = std::max<qint64>(0, entry->unseen + unseenChange);
        }
    }

    // Removing rows can empty the page on view. With a total of 101 and page 3 open, removing one
    // row leaves 100, (100 + 49) / 50 gives 2 pages, and the view moves to page 2. An empty list
    // still has page 1.
    const qint64 rows = std::max<qint64>(next.total, next.messages.size());
    const qint64 pages = std::max<qint64>(1, (rows + pageSize - 1) / pageSize);
    next.viewPage = std::min(next.viewPage, pages);
    if (isRemoving(action) && next.selectedUid && uids.contains(*next.selectedUid))
        next.selectedUid = std::nullopt;
    return next.withChecked({});
}

// Replaces the optimistic counts with the service's own. The rows are fetched again only after a
// removing action, since a removal shifts later rows onto earlier pages.
QCoro::Task<void> MailboxCubit::_afterAction(MailAction action)
{
    if (!state().current)
        co_return;
    auto guard = guardOf(this);
    const QString folder = state().current->name;
    try {
        const QList<Folder> folders = co_await m_repository.folders();
        if (!guard)
            co_return;
        MailboxState next = state();
        next.folders = folders;
        publish(std::move(next));
        if (!isRemoving(action))
            co_return;

        const std::optional<MailCategory> category = state().category;
        const std::optional<QString> query = state().query;
        // Every page loaded so far is fetched again, so a list read down to page 3 does not shrink
        // to page 1. The loop stops early when the list got shorter: with 100 rows left, page 2
        // gives 2 * 50 >= 100 and page 3 is not requested.
        const qint64 pages = std::max<qint64>(state().page, 1);
        QList<MessageSummary> rows;
        PagedMessages last;
        for (qint64 page = 1; page <= pages; ++page) {
            last = co_await m_repository.messages(folder, category, page, pageSize, query);
            if (!guard)
                co_return;
            rows.append(last.messages);
            if (last.page * last.pageSize >= last.total)
                break;
        }
        const ListKey key { folder, category, query };
        // Another folder, tab or search may have been opened during the requests; these rows would
        // then land in the wrong list, so they are dropped.
        if (_keyOf(state()) != key)
            co_return;
        next = state();
        next.messages = rows;
        next.page = last.page;
        next.hasMore = last.page * last.pageSize < last.total;
        next.total = last.total;
        if (next.category) {
            next.categories = last.categories;
            if (!last.tabs.isEmpty())
                next.tabs = last.tabs;
        }
        publish(std::move(next));
    } catch (const Failure &) {
        // The list keeps its optimistic state until the next reload.
    }
}

// Rows not loaded have no UIDs here, so the request names the folder, tab and search instead, and
// the list is marked as loading rather than changed in advance. The open folder must be set, which
// `apply` checks before calling.
QCoro::Task<std::optional<QString>> MailboxCubit::_applyAll(
    MailAction action, std::optional<QString> to)
{
    auto guard = guardOf(this);
    const MailboxState remembered = state();
    MailboxState next = state().withChecked({});
    next.loading = true;
    publish(std::move(next));
    const Folder folder = *state().current;
    try {
        (void)co_await m_repository.applyAll(folder.name, action, state().category, state().query,
            action == MailAction::move ? to : std::nullopt);
    } catch (const Failure &failure) {
        if (guard) {
            MailboxState restored = remembered.withChecked({});
            // The remembered state may itself date from a running load, so the flag is cleared
            // explicitly.
            restored.loading = false;
            publish(std::move(restored));
        }
        co_return failure.message();
    } catch (const ProtocolError &) {
        // Without this the list would stay "loading" for good.
        if (guard) {
            MailboxState restored = remembered.withChecked({});
            restored.loading = false;
            publish(std::move(restored));
        }
        co_return texts::badAnswer;
    }
    if (!guard)
        co_return std::nullopt;
    next = state();
    next.loading = false;
    publish(std::move(next));
    // The reload depends on the kind of list. The query is tested first because a search can be
    // active while a folder is current.
    if (state().query)
        co_await search(*state().query);
    else if (!state().category && state().current)
        co_await openFolder(*state().current);
    else
        co_await _reloadCategory();
    if (!guard)
        co_return std::nullopt;
    try {
        const QList<Folder> folders = co_await m_repository.folders();
        if (guard) {
            next = state();
            next.folders = folders;
            publish(std::move(next));
        }
    } catch (const Failure &) {
        // The counts catch up with the next reload.
    }
    co_return std::nullopt;
}

// A failure leaves the list and the open message as they are. On success the message is deselected
// before the reload, since its sender's mail may now belong to another tab.
QCoro::Task<std::optional<QString>> MailboxCubit::moveSender(QString sender, MailCategory category)
{
    auto guard = guardOf(this);
    try {
        co_await m_repository.moveSenderToCategory(sender, category);
    } catch (const Failure &failure) {
        co_return failure.message();
    }
    if (!guard)
        co_return std::nullopt;
    MailboxState next = state();
    next.selectedUid = std::nullopt;
    publish(std::move(next));
    if (guard)
        co_await _reloadCategory();
    co_return std::nullopt;
}

// Live updates ---------------------------------------------------------------------------------

void MailboxCubit::_subscribe()
{
    // Drops an earlier stream first, so one change is not handled twice. The signal is connected
    // before `listen()`, so an event sent as soon as listening starts is not missed.
    _unsubscribe();
    m_events = m_repository.events();
    if (!m_events)
        return;
    connect(m_events.get(), &MailEventStream::event, this, &MailboxCubit::_onEvent);
    m_events->listen();
}

// Disconnecting before `cancel()` keeps anything emitted during the cancel from reaching the
// holder. Releasing the pointer makes `subscribed()` false at once, and a second call does
// nothing.
void MailboxCubit::_unsubscribe()
{
    if (!m_events)
        return;
    m_events->disconnect(this);
    m_events->cancel();
    // The stream may be in the middle of emitting the event that led here.
    m_events.release()->deleteLater();
}

// A folder change starts a detached sync. The other events raise a flag, and whatever is not a
// session expiry is taken as an expired password.
void MailboxCubit::_onEvent(const MailEvent &event)
{
    if (const auto *changed = std::get_if<FolderChanged>(&event)) {
        detach(sync(changed->folder), "MailboxCubit sync");
        return;
    }
    MailboxState next = state();
    if (std::holds_alternative<EventsSessionExpired>(event))
        next.sessionExpired = true;
    else
        next.passwordExpired = true;
    publish(std::move(next));
}

// Refreshes the folders and, when the changed folder is open without a search, merges its first
// page into the loaded rows, so a reader further down keeps the older ones.
QCoro::Task<void> MailboxCubit::sync(QString folder)
{
    auto guard = guardOf(this);
    try {
        const QList<Folder> folders = co_await m_repository.folders();
        if (!guard)
            co_return;
        const std::optional<Folder> open = state().current;
        std::optional<Folder> updated = open;
        if (open) {
            for (const Folder &candidate : folders) {
                if (candidate.name == open->name) {
                    updated = candidate;
                    break;
                }
            }
        }

        if (open && open->name == folder && !state().query) {
            const std::optional<MailCategory> category = state().category;
            const PagedMessages fresh
                = co_await m_repository.messages(folder, category, 1, pageSize, std::nullopt);
            if (!guard)
                co_return;
            // The open list may have changed while the page was fetched, and the page must not be
            // merged into a different one.
            if (!state().current || state().current->name != folder || state().category != category
                || state().query)
                co_return;

            QSet<qint64> fetched;
            std::optional<qint64> smallest;
            for (const MessageSummary &row : fresh.messages) {
                fetched.insert(row.uid);
                smallest = smallest ? std::min(*smallest, row.uid) : row.uid;
            }
            // Rows older than the fresh page stay; rows inside its range but missing from it
            // were removed elsewhere.
            QList<MessageSummary> rows = fresh.messages;
            // With fresh UIDs 90, 80, 70 and loaded rows 90, 85, 70, 60, the result is 90, 80, 70,
            // 60: 85 lies inside the fresh range and goes, 60 is below it and stays.
            for (const MessageSummary &row : state().messages) {
                if (!fetched.contains(row.uid) && (!smallest || row.uid < *smallest))
                    rows.append(row);
            }
            MailboxState next = state();
            next.folders = folders;
            next.current = updated;
            next.messages = rows;
            // Once deeper pages are loaded, the first page cannot tell whether more rows follow
            // the last one, so the flag is kept.
            if (next.page < 2)
                next.hasMore = fresh.page * fresh.pageSize < fresh.total;
            next.page = std::max<qint64>(next.page, 1);
            next.total = fresh.total;
            if (next.category) {
                next.categories = fresh.categories;
                if (!fresh.tabs.isEmpty())
                    next.tabs = fresh.tabs;
            }
            publish(std::move(next));
            co_return;
        }

        MailboxState next = state();
        next.folders = folders;
        if (updated)
            next.current = updated;
        publish(std::move(next));
    } catch (const Failure &failure) {
        // Other failures leave the state untouched; an unauthorized one is shown as an expired
        // session.
        if (failure.unauthorized() && guard) {
            MailboxState next = state();
            next.sessionExpired = true;
            publish(std::move(next));
        }
    }
}

} // namespace ostrel
