#pragma once

#include "engine/store/mail_store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace ostrel::engine {

class ImapSession;
struct RemoteAccount;
class SyncManager;
struct ImapSelectInfo;

// One mailbox on an IMAP server kept in step by a thread of its own: the inbox first and
// newest first, then the other folders, then the text of every message in the background;
// the journal of user actions is written to the server before each look; IDLE on the inbox
// in between. Drops and refusals are retried with a growing pause.
class MailboxSync
{
public:
    MailboxSync(SyncManager &manager, std::int64_t mailboxId);
    ~MailboxSync();
    MailboxSync(const MailboxSync &) = delete;
    MailboxSync &operator=(const MailboxSync &) = delete;

    void wake();
    void stop();
    bool fetchNow(std::int64_t messageRow, std::chrono::seconds wait);

private:
    void run();
    // Without the lease another process syncs the mailbox; a message the user opens here is
    // still fetched here.
    void serveWithoutLease();
    // Connects and logs in; the session is then the one stop() interrupts.
    void open(ImapSession &imap, const RemoteAccount &account);
    bool waitFor(std::chrono::seconds pause); // false when stopping
    void connected(ImapSession &imap);
    const ImapSelectInfo &selectFolder(ImapSession &imap, const std::string &remoteName);
    void syncFolder(ImapSession &imap, const FolderRef &folder);
    void replayJournal(ImapSession &imap);
    bool fetchBodies(ImapSession &imap, int limit); // true when some were waiting
    void servePriority(ImapSession &imap);
    bool pendingWork();

    SyncManager &m_manager;
    const std::int64_t m_mailboxId;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_woken = false;
    ImapSession *m_active = nullptr;
    std::deque<std::int64_t> m_priority;
    std::set<std::int64_t> m_fetched;
    std::set<std::int64_t> m_unavailable; // rows whose message the server did not send
    std::string m_selected;
    std::unique_ptr<ImapSelectInfo> m_selection;
    std::chrono::steady_clock::time_point m_lastFullPass{};
    std::thread m_thread;
};

} // namespace ostrel::engine
