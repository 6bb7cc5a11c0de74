#pragma once

#include "engine/store/account_store.h"
#include "engine/sync/provider_registry.h"
#include "engine/sync/relay_queue.h"
#include "engine/sync/smtp_sender.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace ostrel::engine {

class MailboxSync;
class RemoteStore;
class SecretBox;
class Store;
class SyncLeases;
class TlsTrust;

struct SyncSettings
{
    std::chrono::seconds commandTimeout{60};
    std::chrono::seconds idleRenew{25 * 60}; // servers drop an IDLE after 30 minutes
    std::chrono::seconds fullPass{300}; // folders other than the inbox are looked at this often
    std::chrono::seconds maxBackoff{300};
    int firstBatch = 50; // the newest messages of the inbox, so its first page comes at once
    // Each fetched with up to ImapSession::kLeadingBytes of its source: 200 bound a batch to 50 MB.
    int messageBatch = 200;
    int bodyBatch = 50;
    // How long a process's claim to sync a mailbox lasts unless renewed (a quarter of it apart):
    // after the holder dies, another process takes the mailbox over within about this long.
    std::chrono::seconds lease{60};
};

// Keeps the mailboxes that live on IMAP servers in step: one worker thread and connection per
// mailbox, never the HTTP threads. Linking and sending, which must answer the user with what
// the provider said, run here too.
class SyncManager : public RemoteMailboxes
{
public:
    SyncManager(Store &store, ProviderRegistry providers, const std::string &caFile, const std::string &keyFile,
                SyncSettings settings = {});
    ~SyncManager() override;
    SyncManager(const SyncManager &) = delete;
    SyncManager &operator=(const SyncManager &) = delete;

    // Starts a worker for every mailbox held on a server.
    void start();
    void stop();

    // The servers a mailbox linked with this provider lives on, or none for the engine's own.
    // Throws ApiError 422 for an unknown provider.
    [[nodiscard]] std::optional<ProviderEndpoints> servers(const std::string &provider, const std::string &email) const;
    // Logs in (and lists the folders) before anything is stored. Throws ApiError: 403 for a
    // refused password, 502 for a server that cannot be reached or fails TLS. Returns the id.
    std::int64_t verifyAndSave(const std::string &email, const std::string &password, const ProviderEndpoints &servers);

    std::optional<std::int64_t> link(const std::string &provider, const std::string &email,
                                     const std::string &password) override;
    // A new password for a mailbox on a server: checked the same way, then the worker resumes.
    bool updatePassword(std::int64_t mailboxId, const std::string &password) override;
    void unlinked(std::int64_t mailboxId) override;
    [[nodiscard]] bool isRemote(std::int64_t mailboxId);
    // When no account links the mailbox any more, its worker stops and its mail and password go.
    void forget(std::int64_t mailboxId);
    // The journal of this mailbox has something new.
    void kick(std::int64_t mailboxId);
    // Another engine process changed the mailbox: what a user did there is for the lease's
    // holder to write to the server; a mailbox linked there gets a worker here, ready to take
    // it over.
    void changedElsewhere(std::int64_t mailboxId);
    // A message stored with its header block only: fetch it now and wait for it (bounded).
    bool fetchNow(std::int64_t mailboxId, std::int64_t messageRow, std::chrono::seconds wait);
    // Sends through the mailbox's SMTP server. Throws ApiError 502 (or 403 "mailbox_password").
    void send(std::int64_t mailboxId, const SmtpSender::Envelope &envelope, const std::string &raw);
    // Whether sent mail must be written to the server's Sent folder by us.
    [[nodiscard]] bool needsSentCopy(std::int64_t mailboxId);
    // Mail for addresses the engine does not hold goes out through this relay.
    void startRelay(RelaySettings settings);
    // Null without a relay.
    [[nodiscard]] RelayQueue *relay() { return m_relay.get(); }

    // Takes (or renews) this process's lease on the mailbox: true when this process syncs it.
    [[nodiscard]] bool holdLease(std::int64_t mailboxId);
    // Whether the lease was this process's at its last renewal.
    [[nodiscard]] bool holdsLease(std::int64_t mailboxId);

    [[nodiscard]] Store &store() { return m_store; }
    [[nodiscard]] RemoteStore &remote() { return *m_remote; }
    [[nodiscard]] const TlsTrust &trust() const { return *m_trust; }
    [[nodiscard]] const SyncSettings &settings() const { return m_settings; }

private:
    void startWorker(std::int64_t mailboxId);
    void renewLeases();

    Store &m_store;
    ProviderRegistry m_providers;
    SyncSettings m_settings;
    std::unique_ptr<TlsTrust> m_trust;
    std::unique_ptr<SecretBox> m_secrets;
    std::unique_ptr<RemoteStore> m_remote;
    std::mutex m_mutex;
    std::map<std::int64_t, std::unique_ptr<MailboxSync>> m_workers;
    bool m_running = false;
    std::unique_ptr<RelayQueue> m_relay;
    std::unique_ptr<SyncLeases> m_leases;
    std::set<std::int64_t> m_held;  // under m_mutex
    std::set<std::int64_t> m_taken; // taken while a renewal ran, which cannot have seen them
    std::condition_variable m_leaseWake;
    std::thread m_leaseThread;
};

} // namespace ostrel::engine
