/*
 * Drives a mailbox view: it opens folders, tabs and searches, loads their pages and publishes
 * every change as a new state. Opening a list goes through _openList, which starts a fresh state,
 * raises m_generation and calls loadMore, which has _fetchPage merge the answer. A page fetch
 * remembers the generation it began under, so that a late answer cannot reach a newer list. Guards
 * are tested after waits, before the cubit is used again. A Failure ends up in the state, while a
 * ProtocolError is shown there and also thrown on.
 */
#include "features/mail/presentation/cubit/mailbox_cubit.h"

#include "core/async/guard.h"
#include "core/failure.h"

namespace ostrel {

namespace {

// The failure code that sets passwordExpired in _onFailure.
const QString kMailboxPassword = QStringLiteral("mailbox_password");
// Shown when the service answers with something we cannot read; the error itself goes on to
// the caller (and the log), but the screen must not keep waiting.

const MailCategory &primaryTab()
{
    return MailCategory::builtins().front();
}

// A uid is unique only within its folder, so the folder is part of the key. The separator keeps
// folder "A1" with uid 2 apart from folder "A" with uid 12.
QString rowKey(const MessageSummary &row)
{
    return row.folder.value_or(QString()) + QChar(0x1f) + QString::number(row.uid);
}

} // namespace

MailboxCubit::MailboxCubit(MailRepository &repository, bool tabsOn, QObject *parent)
    : Cubit<MailboxState>(MailboxState {}, parent)
    , m_repository(repository)
    , m_tabsOn(tabsOn)
{ }

MailboxCubit::~MailboxCubit()
{
    _unsubscribe();
}

// The destructor unsubscribes as well, so _unsubscribe must bear being called twice.
void MailboxCubit::close()
{
    _unsubscribe();
    Cubit<MailboxState>::close();
}

// Only the folder's name goes into the key, so new message counts do not make it a different list.
MailboxCubit::ListKey MailboxCubit::_keyOf(const MailboxState &state) const
{
    return ListKey { state.current ? std::optional<QString>(state.current->name) : std::nullopt,
        state.category, state.query };
}

QCoro::Task<void> MailboxCubit::start()
{
    auto guard = guardOf(this);
    _unsubscribe();
    // Page fetches from an earlier start become stale here, before the blank state is published.
    ++m_generation;
    publish(MailboxState {});
    co_await _guard(_openFirstFolder());
    // loadMore puts its own failures into the state without throwing them, so the error field is
    // what tells whether opening worked. Only then is the cubit ready and subscribed.
    if (!guard || state().error)
        co_return;
    MailboxState next = state();
    next.ready = true;
    publish(next);
    _subscribe();
}

QCoro::Task<void> MailboxCubit::_openFirstFolder()
{
    auto guard = guardOf(this);
    const QList<Folder> folders = co_await m_repository.folders();
    if (!guard)
        co_return;
    MailboxState next = state();
    next.folders = folders;
    publish(next);
    // An account without folders is no error: nothing is opened, and start() still goes on to
    // ready.
    if (folders.isEmpty())
        co_return;
    // The first folder serves when none has the inbox role.
    Folder first = folders.front();
    for (const Folder &folder : folders) {
        if (folder.role == FolderRole::inbox) {
            first = folder;
            break;
        }
    }
    co_await openFolder(first);
}

// Awaits a task and turns its exceptions into state, for work that does not handle them itself.
QCoro::Task<void> MailboxCubit::_guard(QCoro::Task<void> body)
{
    auto guard = guardOf(this);
    try {
        co_await std::move(body);
    } catch (const Failure &failure) {
        if (guard)
            _onFailure(failure);
    } catch (const ProtocolError &) {
        if (guard)
            _onBadAnswer();
        // Thrown on after being shown, so code behind this await in the caller does not run.
        throw;
    }
}

void MailboxCubit::_onBadAnswer()
{
    MailboxState next = state();
    next.error = texts::badAnswer;
    next.loading = false;
    publish(next);
}

void MailboxCubit::_onFailure(const Failure &failure)
{
    MailboxState next = state();
    next.error = failure.message();
    // Both flags are set anew by each failure, so one from an earlier failure does not linger.
    next.sessionExpired = failure.unauthorized();
    next.passwordExpired = failure.code() == kMailboxPassword;
    next.loading = false;
    publish(next);
}

QCoro::Task<void> MailboxCubit::_openList(std::optional<Folder> current,
    std::optional<MailCategory> category, QMap<QString, CategoryCount> categories,
    std::optional<QString> query)
{
    // A reference to the state about to be replaced, so everything needed is copied from it before
    // publish. Messages, page, selection and error are not carried over and start from their
    // defaults.
    const MailboxState &old = state();
    MailboxState fresh;
    fresh.folders = old.folders;
    fresh.ready = old.ready;
    fresh.tabs = old.tabs;
    fresh.current = std::move(current);
    fresh.category = std::move(category);
    fresh.categories = std::move(categories);
    fresh.query = std::move(query);
    auto guard = guardOf(this);
    // Raised before publishing, so that fetches for the old list are stale by the time the new one
    // shows.
    ++m_generation;
    publish(std::move(fresh));
    if (guard)
        co_await loadMore();
}

QCoro::Task<void> MailboxCubit::openFolder(Folder folder)
{
    // Only the inbox has tabs. Its known counts are carried over so that they stay visible until
    // the first page answers.
    const bool inbox = folder.role == FolderRole::inbox;
    std::optional<MailCategory> category;
    if (m_tabsOn && inbox)
        category = primaryTab();
    QMap<QString, CategoryCount> categories
        = inbox ? state().categories : QMap<QString, CategoryCount> {};
    co_await _openList(std::move(folder), std::move(category), std::move(categories), std::nullopt);
}

QCoro::Task<void> MailboxCubit::_reloadCategory()
{
    if (!state().current)
        co_return;
    co_await _openList(state().current, state().category, state().categories, std::nullopt);
}

QCoro::Task<void> MailboxCubit::loadMore()
{
    // The loading flag allows one page fetch at a time for a list; _openList gets past it because
    // its fresh state is not loading.
    if (!state().current || state().loading || !state().hasMore)
        co_return;
    auto guard = guardOf(this);
    MailboxState next = state();
    next.loading = true;
    next.error = std::nullopt;
    publish(next);
    // Key, page and generation are fixed before the wait and describe the list that was asked for:
    // with page 2 loaded, page 3 is requested.
    const ListKey key = _keyOf(state());
    const qint64 page = state().page + 1;
    const quint64 generation = m_generation;
    try {
        co_await _fetchPage(key, page, generation);
    } catch (const Failure &failure) {
        // A failure for a list that is no longer shown says nothing about the new one.
        if (guard && generation == m_generation)
            _onFailure(failure);
    } catch (const ProtocolError &) {
        // A bad answer for an old list is not shown, but it is still thrown on.
        if (guard && generation == m_generation)
            _onBadAnswer();
        throw;
    }
    if (!guard)
        co_return;
    // A list built since then reset `loading` and set it again for its own fetch.
    if (generation != m_generation)
        co_return;
    // Read again because _fetchPage or _onFailure has published since; the earlier copy would wipe
    // out the new rows or the error.
    next = state();
    next.loading = false;
    publish(next);
}

QCoro::Task<void> MailboxCubit::_fetchPage(ListKey key, qint64 page, quint64 generation)
{
    auto guard = guardOf(this);
    const PagedMessages answer
        = co_await m_repository.messages(*key.folder, key.category, page, pageSize, key.query);
    // The key is compared too, because applyTabs changes the category shortly before the
    // generation rises.
    if (!guard || generation != m_generation || _keyOf(state()) != key)
        co_return;
    MailboxState next = state();
    next.page = answer.page;
    // With 120 messages and pages of 50, page 2 covers 100 and more remain; page 3 reaches 150 and
    // ends the list.
    next.hasMore = answer.page * answer.pageSize < answer.total;
    next.total = answer.total;
    // Pages are offsets into a list that may have grown meanwhile: a row already loaded is
    // not shown twice.
    QSet<QString> loaded;
    for (const MessageSummary &row : next.messages)
        loaded.insert(rowKey(row));
    for (const MessageSummary &row : answer.messages) {
        if (!loaded.contains(rowKey(row))) {
            // Adding each new key also drops a row that occurs twice within this answer.
            loaded.insert(rowKey(row));
            next.messages.append(row);
        }
    }
    // Counts and tabs are taken only from a list opened by category. An empty tab list leaves the
    // known tabs in place.
    if (key.category) {
        next.categories = answer.categories;
        if (!answer.tabs.isEmpty())
            next.tabs = answer.tabs;
    }
    publish(std::move(next));
}

QCoro::Task<void> MailboxCubit::_fetchFolders()
{
    auto guard = guardOf(this);
    const QList<Folder> folders = co_await m_repository.folders();
    if (!guard)
        co_return;
    MailboxState next = state();
    next.folders = folders;
    publish(std::move(next));
}

QCoro::Task<void> MailboxCubit::refresh()
{
    if (!state().current)
        co_return;
    auto guard = guardOf(this);
    // A copy, since the state changes during the fetch. It is reopened as it stands when the fetch
    // fails or the new list no longer has that name.
    Folder target = *state().current;
    co_await _guard(_fetchFolders());
    if (!guard)
        co_return;
    for (const Folder &folder : state().folders) {
        if (folder.name == target.name) {
            target = folder;
            break;
        }
    }
    // Going through openFolder ends a search and, with tabs on, returns the inbox to the primary
    // tab.
    co_await openFolder(target);
}

QCoro::Task<void> MailboxCubit::nextPage()
{
    if (!state().hasNextPage() || state().loading)
        co_return;
    auto guard = guardOf(this);
    const qint64 shown = state().viewPage;
    // With a pageSize of 50 and page 1 shown, fewer than 100 loaded rows cannot fill page 2, so
    // more are fetched first if there are any.
    if (state().messages.size() < (shown + 1) * pageSize && state().hasMore) {
        co_await loadMore();
        if (!guard)
            co_return;
    }
    // Tested after the fetch because it may have failed or brought no new rows; the view then
    // stays where it is.
    if (state().messages.size() > shown * pageSize) {
        MailboxState next = state();
        next.viewPage = shown + 1;
        next.selectedUid = std::nullopt;
        publish(std::move(next));
    }
}

void MailboxCubit::prevPage()
{
    if (state().viewPage <= 1)
        return;
    MailboxState next = state();
    next.viewPage -= 1;
    next.selectedUid = std::nullopt;
    publish(std::move(next));
}

QCoro::Task<void> MailboxCubit::selectCategory(MailCategory category)
{
    // The whole category is compared, not just its id. During a search no category is set, so
    // choosing a tab ends the search.
    if (state().category == category)
        co_return;
    co_await _openList(state().current, std::move(category), state().categories, std::nullopt);
}

QCoro::Task<void> MailboxCubit::setTabs(bool on)
{
    if (on == m_tabsOn)
        co_return;
    m_tabsOn = on;
    // Other folders look the same with or without tabs, so only an open inbox is rebuilt.
    if (state().current && state().current->role == FolderRole::inbox)
        co_await openFolder(*state().current);
}

QCoro::Task<void> MailboxCubit::applyTabs(QList<MailCategory> tabs)
{
    // Copied before publishing. It is empty in a search or outside the tabs, and then only the tab
    // list changes.
    const std::optional<MailCategory> open = state().category;
    MailboxState next = state();
    next.tabs = tabs;
    publish(next);
    if (!open)
        co_return;
    // Stays the choice when the open tab was removed or hidden. A match by id keeps a renamed tab
    // open under its new name.
    MailCategory chosen = primaryTab();
    for (const MailCategory &tab : tabs) {
        if (tab.id == open->id && !tab.hidden) {
            chosen = tab;
            break;
        }
    }
    next = state();
    next.category = chosen;
    auto guard = guardOf(this);
    publish(std::move(next));
    if (guard)
        co_await _reloadCategory();
}

QCoro::Task<void> MailboxCubit::search(QString text)
{
    const QString query = text.trimmed();
    if (!state().current)
        co_return;
    // Blank text counts as leaving the search.
    if (query.isEmpty()) {
        co_await clearSearch();
        co_return;
    }
    // A search runs over the folder without a category, but keeps the tab counts for later.
    co_await _openList(state().current, std::nullopt, state().categories, query);
}

QCoro::Task<void> MailboxCubit::clearSearch()
{
    if (!state().current || !state().query)
        co_return;
    co_await openFolder(*state().current);
}

void MailboxCubit::select(const MessageSummary &summary)
{
    MailboxState next = state();
    // Marks the row as read in the state at once. A message already seen is skipped, so choosing
    // it again does not lower the counts twice.
    if (!summary.seen) {
        for (MessageSummary &row : next.messages) {
            if (row.uid == summary.uid)
                row.seen = true;
        }
        if (next.current) {
            for (Folder &folder : next.folders) {
                if (folder.name == next.current->name && folder.unseen > 0)
                    folder.unseen -= 1;
            }
        }
        if (next.category) {
            // Looked up with find so that a category without counts gets no new entry; a count of
            // 5 becomes 4, and 0 stays 0.
            auto entry = next.categories.find(next.category->id);
            if (entry != next.categories.end() && entry->unseen > 0)
                entry->unseen -= 1;
        }
    }
    next.selectedUid = summary.uid;
    publish(std::move(next));
}

// Only the selection goes; read marks and lowered counts remain.
void MailboxCubit::clearSelection()
{
    MailboxState next = state();
    next.selectedUid = std::nullopt;
    publish(std::move(next));
}

} // namespace ostrel
