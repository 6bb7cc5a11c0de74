#include "engine/sync/mailbox_sync.h"

#include "engine/store/store.h"
#include "engine/sync/imap_session.h"
#include "engine/sync/remote_store.h"
#include "engine/sync/sync_manager.h"

#include <algorithm>
#include <iostream>
#include <map>

namespace ostrel::engine {

namespace {

// The header block of a message's first bytes, its closing empty line included; all of them
// when no empty line came (headers that fill the whole fetch).
void keepHeaderBlock(std::string &leading)
{
    std::size_t end = leading.find("\r\n\r\n");
    std::size_t bare = leading.find("\n\n");
    if (end != std::string::npos)
        end += 4;
    if (bare != std::string::npos && (end == std::string::npos || bare + 2 < end))
        end = bare + 2;
    if (end != std::string::npos)
        leading.resize(end);
}

} // namespace

MailboxSync::MailboxSync(SyncManager &manager, std::int64_t mailboxId)
    : m_manager(manager)
    , m_mailboxId(mailboxId)
    , m_selection(std::make_unique<ImapSelectInfo>())
{
    m_thread = std::thread([this] { run(); });
}

MailboxSync::~MailboxSync()
{
    stop();
}

void MailboxSync::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_active)
            m_active->interrupt();
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MailboxSync::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        if (m_active)
            m_active->interrupt();
    }
    m_cv.notify_all();
}

bool MailboxSync::fetchNow(std::int64_t messageRow, std::chrono::seconds wait)
{
    {
        std::lock_guard lock(m_mutex);
        m_priority.push_back(messageRow);
    }
    wake();
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, wait, [&] { return m_fetched.count(messageRow) > 0 || m_stop; })
        && m_fetched.erase(messageRow) > 0;
}

bool MailboxSync::waitFor(std::chrono::seconds pause)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, pause, [&] { return m_stop || m_woken; });
    m_woken = false;
    return !m_stop;
}

bool MailboxSync::pendingWork()
{
    std::lock_guard lock(m_mutex);
    return m_stop || m_woken || !m_priority.empty();
}

void MailboxSync::run()
{
    RemoteStore &remote = m_manager.remote();
    const SyncSettings &settings = m_manager.settings();
    std::chrono::seconds backoff{1};
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            m_woken = false;
        }
        std::optional<RemoteAccount> account;
        try {
            account = remote.account(m_mailboxId);
        } catch (const std::exception &e) {
            std::cerr << "ostrel-engine: sync of mailbox " << m_mailboxId << ": " << e.what() << "\n";
        }
        if (!account)
            return; // unlinked
        if (account->authFailed) {
            // Nothing to do until the user gives the new password.
            if (!waitFor(std::chrono::hours(24)))
                return;
            continue;
        }
        if (!m_manager.holdLease(m_mailboxId)) {
            serveWithoutLease();
            if (!waitFor(std::max<std::chrono::seconds>(settings.lease / 4, std::chrono::seconds(1))))
                return;
            continue;
        }
        ImapSession imap(account->imap, m_manager.trust(), settings.commandTimeout);
        try {
            open(imap, *account);
            backoff = std::chrono::seconds(1);
            connected(imap);
        } catch (const ImapError &e) {
            {
                std::lock_guard lock(m_mutex);
                m_active = nullptr;
            }
            if (e.kind() == ImapError::Kind::Auth) {
                std::cerr << "ostrel-engine: " << account->email << ": the server refused the stored password\n";
                try {
                    remote.markAuthFailed(m_mailboxId);
                } catch (const std::exception &) {
                }
                continue;
            }
            std::cerr << "ostrel-engine: " << account->email << ": " << e.what() << "; again in " << backoff.count()
                      << " s\n";
        } catch (const std::exception &e) {
            {
                std::lock_guard lock(m_mutex);
                m_active = nullptr;
            }
            std::cerr << "ostrel-engine: " << account->email << ": " << e.what() << "; again in " << backoff.count()
                      << " s\n";
        }
        {
            std::lock_guard lock(m_mutex);
            m_active = nullptr;
            if (m_stop)
                return;
        }
        imap.logout();
        if (!waitFor(backoff))
            return;
        backoff = std::min(backoff * 2, settings.maxBackoff);
    }
}

void MailboxSync::connected(ImapSession &imap)
{
    RemoteStore &remote = m_manager.remote();
    const SyncSettings &settings = m_manager.settings();
    remote.saveFolders(m_mailboxId, imap.list());
    m_lastFullPass = {};
    m_unavailable.clear();
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            m_woken = false;
        }
        if (!m_manager.holdsLease(m_mailboxId))
            return; // another process took the mailbox over
        replayJournal(imap);
        servePriority(imap);
        const auto folders = remote.folders(m_mailboxId);
        const auto inbox = std::find_if(folders.begin(), folders.end(), [](const FolderRef &f) { return f.role == "inbox"; });
        if (inbox != folders.end())
            syncFolder(imap, *inbox);
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastFullPass >= settings.fullPass) {
            remote.saveFolders(m_mailboxId, imap.list());
            for (const auto &f : remote.folders(m_mailboxId)) {
                if (f.role == "inbox")
                    continue;
                servePriority(imap);
                syncFolder(imap, f);
            }
            m_lastFullPass = now;
            m_unavailable.clear(); // what went is gone from the database now
        }
        // Text in the background, newest first, a batch at a time so the user's own requests
        // and new mail are never far behind.
        while (!pendingWork() && fetchBodies(imap, settings.bodyBatch)) {
        }
        if (pendingWork())
            continue;
        if (inbox == folders.end()) {
            if (!waitFor(settings.fullPass))
                return;
            continue;
        }
        // IDLE only tells of changes after it starts: mail that came in since the inbox was
        // looked at (during the texts above, say) is seen in SELECT's answer and synced first.
        const ImapSelectInfo &selected = selectFolder(imap, inbox->remoteName);
        const RemoteStore::FolderState known = remote.folderState(inbox->id);
        if (static_cast<std::int64_t>(selected.uidNext) != known.uidNext
            || (selected.highestModseq != 0 && static_cast<std::int64_t>(selected.highestModseq) != known.modseq))
            continue;
        imap.idle(settings.idleRenew);
    }
}

const ImapSelectInfo &MailboxSync::selectFolder(ImapSession &imap, const std::string &remoteName)
{
    // Selected again every time: SELECT brings the current UIDNEXT, EXISTS and HIGHESTMODSEQ.
    *m_selection = imap.select(remoteName);
    m_selected = remoteName;
    return *m_selection;
}

void MailboxSync::syncFolder(ImapSession &imap, const FolderRef &folder)
{
    RemoteStore &remote = m_manager.remote();
    Store &store = m_manager.store();
    const SyncSettings &settings = m_manager.settings();
    const ImapSelectInfo info = selectFolder(imap, folder.remoteName);
    RemoteStore::FolderState state = remote.folderState(folder.id);
    if (state.uidValidity != 0 && state.uidValidity != static_cast<std::int64_t>(info.uidValidity)) {
        remote.resetFolder(folder, info.uidValidity);
        state = {};
    }
    FolderRef current = folder;
    current.uidValidity = info.uidValidity;
    const std::set<std::uint32_t> skip = remote.journalled(m_mailboxId, folder.remoteName);
    const auto local = remote.localCopies(folder.id);
    const bool changedSet = state.uidNext != static_cast<std::int64_t>(info.uidNext) || info.exists != local.size()
        || state.uidValidity == 0;
    if (changedSet) {
        std::set<std::uint32_t> filedFirst;
        if (local.empty() && info.exists > 0) {
            // A first look at a folder: its newest page by position, before the whole UID list
            // (a large mailbox's SEARCH ALL takes seconds to come and be read).
            const auto newest = imap.fetchNewest(info.exists, static_cast<std::uint32_t>(settings.firstBatch));
            Store::Transaction tx(store);
            for (const auto &m : newest)
                if (!skip.count(m.flags.uid) && filedFirst.insert(m.flags.uid).second)
                    remote.file(current, m, true);
            tx.commit();
            servePriority(imap);
            if (m_selected != folder.remoteName)
                selectFolder(imap, folder.remoteName);
        }
        // Where only new mail came (the count grew by exactly what is above the last UIDNEXT), the
        // UIDs from there up are all there is to ask for; otherwise the whole list finds what went.
        std::vector<std::uint32_t> all;
        bool onlyAdded = false;
        if (!local.empty() && state.uidValidity == static_cast<std::int64_t>(info.uidValidity) && state.uidNext > 0
            && skip.empty()) {
            all = imap.searchFrom(static_cast<std::uint32_t>(state.uidNext));
            onlyAdded = local.size() + all.size() == info.exists;
        }
        if (!onlyAdded)
            all = info.exists == 0 ? std::vector<std::uint32_t>{} : imap.searchAll();
        std::vector<std::uint32_t> fresh;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!local.count(*it) && !skip.count(*it) && !filedFirst.count(*it))
                fresh.push_back(*it); // newest (highest UID) first
        std::vector<std::int64_t> vanished;
        if (!onlyAdded)
            for (const auto &[uid, copy] : local)
                if (!std::binary_search(all.begin(), all.end(), uid) && !skip.count(uid))
                    vanished.push_back(copy.row);
        remote.removeRows(current, vanished);
        std::size_t done = 0;
        bool first = local.empty() && filedFirst.empty();
        while (done < fresh.size()) {
            const std::size_t batch = static_cast<std::size_t>(first ? settings.firstBatch : settings.messageBatch);
            first = false;
            const std::vector<std::uint32_t> uids(fresh.begin() + static_cast<std::ptrdiff_t>(done),
                                                  fresh.begin() + static_cast<std::ptrdiff_t>(std::min(fresh.size(), done + batch)));
            // One read of each message: most come whole and are filed with their text at once; a
            // larger one keeps its header block now and its text comes in the background pass.
            // A message of several Gmail labels already held whole in another folder is not read again.
            std::vector<std::uint32_t> unread = uids;
            if (imap.has("X-GM-EXT-1")) {
                unread.clear();
                Store::Transaction tx(store);
                for (const auto &m : imap.fetchGmailIds(uids))
                    if (!remote.fileGmailCopy(current, m))
                        unread.push_back(m.flags.uid);
                tx.commit();
            }
            auto messages = imap.fetch(unread, ImapSession::Part::Leading);
            {
                Store::Transaction tx(store);
                for (auto &m : messages) {
                    const bool whole = m.complete();
                    if (!whole)
                        keepHeaderBlock(m.content);
                    remote.file(current, m, !whole);
                }
                tx.commit();
            }
            done += uids.size();
            servePriority(imap);
            if (m_selected != folder.remoteName)
                selectFolder(imap, folder.remoteName);
        }
    }
    // Flags: only what changed since the last look where the server keeps mod-sequences.
    if (info.highestModseq == 0 || static_cast<std::int64_t>(info.highestModseq) != state.modseq) {
        const std::uint64_t since = info.highestModseq != 0 && state.modseq > 0 ? static_cast<std::uint64_t>(state.modseq) : 0;
        if (!local.empty() || since > 0)
            remote.applyFlags(current, imap.fetchFlags(since), skip);
    }
    remote.setFolderState(folder.id, {static_cast<std::int64_t>(info.uidValidity), static_cast<std::int64_t>(info.uidNext),
                                      static_cast<std::int64_t>(info.highestModseq)});
}

void MailboxSync::replayJournal(ImapSession &imap)
{
    RemoteStore &remote = m_manager.remote();
    while (auto entry = remote.nextJournal(m_mailboxId)) {
        try {
            if (entry->op == "append") {
                const auto body = remote.sentSource(entry->messageRow);
                if (body)
                    imap.append(entry->folder, *body, true);
                remote.finishJournal(*entry, std::nullopt);
                continue;
            }
            if (entry->remoteUid == 0) {
                // Waited on a move whose UID never came: nothing the server knows to change.
                remote.finishJournal(*entry, std::nullopt);
                continue;
            }
            const ImapSelectInfo &info = m_selected == entry->folder ? *m_selection : selectFolder(imap, entry->folder);
            if (static_cast<std::int64_t>(info.uidValidity) != entry->uidValidity) {
                remote.finishJournal(*entry, std::nullopt); // the UIDs it names mean other messages now
                continue;
            }
            std::optional<std::uint32_t> newUid;
            if (entry->op == "seen" || entry->op == "unseen")
                imap.setFlag(entry->remoteUid, "\\Seen", entry->op == "seen");
            else if (entry->op == "flag" || entry->op == "unflag")
                imap.setFlag(entry->remoteUid, "\\Flagged", entry->op == "flag");
            else if (entry->op == "move")
                newUid = imap.move(entry->remoteUid, entry->target);
            else if (entry->op == "delete")
                imap.expunge(entry->remoteUid);
            remote.finishJournal(*entry, newUid);
        } catch (const ImapError &e) {
            if (e.kind() != ImapError::Kind::Refused)
                throw; // kept for the next connection
            std::cerr << "ostrel-engine: the server refused " << entry->op << ": " << e.what() << "\n";
            remote.undoJournal(*entry);
        }
    }
}

bool MailboxSync::fetchBodies(ImapSession &imap, int limit)
{
    RemoteStore &remote = m_manager.remote();
    // A message the server no longer has stays pending until the next look at its folder
    // removes it; it is skipped meanwhile instead of asked for again and again.
    auto pending = remote.pendingBodies(m_mailboxId, limit + static_cast<int>(m_unavailable.size()));
    std::erase_if(pending, [&](const PendingBody &p) { return m_unavailable.count(p.row) > 0; });
    if (pending.size() > static_cast<std::size_t>(limit))
        pending.resize(static_cast<std::size_t>(limit));
    if (pending.empty())
        return false;
    for (const auto &p : pending)
        m_unavailable.insert(p.row); // until it comes
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::int64_t>>> byFolder;
    for (const auto &p : pending)
        byFolder[p.folder].emplace_back(p.remoteUid, p.row);
    for (const auto &[folder, items] : byFolder) {
        selectFolder(imap, folder);
        std::vector<std::uint32_t> uids;
        std::map<std::uint32_t, std::int64_t> rows;
        for (const auto &[uid, row] : items) {
            uids.push_back(uid);
            rows[uid] = row;
        }
        // Small messages come whole; of a large one only its text parts, so its attachments
        // stay on the server until the message is opened.
        std::vector<std::uint32_t> small;
        std::vector<ImapStructure> large;
        for (auto &s : imap.fetchStructure(uids)) {
            if (s.size <= ImapSession::kLeadingBytes)
                small.push_back(s.uid);
            else
                large.push_back(std::move(s));
        }
        {
            const auto messages = imap.fetch(small, ImapSession::Part::Whole);
            Store::Transaction tx(m_manager.store());
            for (const auto &m : messages)
                if (auto it = rows.find(m.flags.uid); it != rows.end()) {
                    remote.completeBody(it->second, m.content);
                    m_unavailable.erase(it->second);
                }
            // A message the server no longer has is left for the next look at its folder.
            tx.commit();
        }
        // One at a time: their texts can be up to a megabyte each.
        for (auto &s : large) {
            imap.fetchTexts(s);
            if (auto it = rows.find(s.uid); it != rows.end()) {
                remote.completeText(it->second, s);
                m_unavailable.erase(it->second);
            }
        }
    }
    return true;
}

void MailboxSync::open(ImapSession &imap, const RemoteAccount &account)
{
    imap.connect();
    imap.login(account.login, account.password);
    {
        std::lock_guard lock(m_mutex);
        m_active = &imap; // stop() and wake() interrupt it from now on
    }
    m_selected.clear();
}

void MailboxSync::serveWithoutLease()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_priority.empty())
            return;
    }
    std::optional<RemoteAccount> account;
    try {
        account = m_manager.remote().account(m_mailboxId);
    } catch (const std::exception &e) {
        std::cerr << "ostrel-engine: sync of mailbox " << m_mailboxId << ": " << e.what() << "\n";
    }
    if (!account || account->authFailed)
        return;
    ImapSession imap(account->imap, m_manager.trust(), m_manager.settings().commandTimeout);
    try {
        open(imap, *account);
        servePriority(imap);
    } catch (const std::exception &e) {
        std::cerr << "ostrel-engine: " << account->email << ": " << e.what() << "\n";
    }
    {
        std::lock_guard lock(m_mutex);
        m_active = nullptr;
    }
    imap.logout();
}

void MailboxSync::servePriority(ImapSession &imap)
{
    RemoteStore &remote = m_manager.remote();
    while (true) {
        std::int64_t row = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_priority.empty())
                return;
            row = m_priority.front();
            m_priority.pop_front();
        }
        if (const auto p = remote.pendingBody(row)) {
            selectFolder(imap, p->folder);
            for (const auto &m : imap.fetch({p->remoteUid}, ImapSession::Part::Whole))
                remote.completeBody(row, m.content);
        }
        {
            std::lock_guard lock(m_mutex);
            m_fetched.insert(row);
        }
        m_cv.notify_all();
    }
}

} // namespace ostrel::engine
