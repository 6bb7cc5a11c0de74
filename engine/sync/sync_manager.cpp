#include "engine/sync/sync_manager.h"

#include "engine/auth/token_codec.h"
#include "engine/store/sync_leases.h"

#include "engine/http/api_error.h"
#include "engine/store/store.h"
#include "engine/sync/imap_session.h"
#include "engine/sync/mailbox_sync.h"
#include "engine/sync/remote_store.h"
#include "engine/sync/secret_box.h"
#include "engine/sync/tls_trust.h"

#include <iostream>

namespace ostrel::engine {

namespace {

const char *const kUnreachable =
    "Não foi possível falar com o servidor de e-mail desta caixa. Verifique o endereço e tente de novo mais tarde.";
// Shared by the login check and by sending, so the text speaks of the mail server without saying
// which one.
const char *const kInsecure =
    "O servidor de e-mail desta caixa não ofereceu uma conexão segura e confiável. Nada foi enviado a ele.";

} // namespace

SyncManager::SyncManager(Store &store, ProviderRegistry providers, const std::string &caFile, const std::string &keyFile,
                         SyncSettings settings)
    : m_store(store)
    , m_providers(std::move(providers))
    , m_settings(settings)
    , m_trust(std::make_unique<TlsTrust>(caFile))
    , m_secrets(std::make_unique<SecretBox>(keyFile))
    , m_remote(std::make_unique<RemoteStore>(store, *m_secrets))
    , m_leases(std::make_unique<SyncLeases>(store, TokenCodec::generate().substr(0, 16)))
{
}

SyncManager::~SyncManager()
{
    // Workers hold a reference to this object, so they are stopped while its members still exist.
    // After an earlier stop() the map is empty and no worker is stopped twice.
    stop();
}

void SyncManager::start()
{
    m_leases->startServing();
    std::lock_guard lock(m_mutex);
    m_running = true;
    for (const auto id : m_remote->mailboxes())
        if (!m_workers.count(id))
            m_workers[id] = std::make_unique<MailboxSync>(*this, id);
    if (!m_leaseThread.joinable())
        m_leaseThread = std::thread([this] { renewLeases(); });
}

void SyncManager::stop()
{
    std::map<std::int64_t, std::unique_ptr<MailboxSync>> workers;
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        workers.swap(m_workers);
    }
    m_leaseWake.notify_all();
    if (m_leaseThread.joinable())
        m_leaseThread.join();
    for (auto &[id, w] : workers)
        w->stop();
    if (!workers.empty()) {
        try {
            m_leases->releaseAll(); // the next process need not wait for them to run out
        } catch (const std::exception &e) {
            std::cerr << "ostrel-engine: sync leases left to run out: " << e.what() << "\n";
        }
    }
    if (m_relay)
        m_relay->stop();
}

bool SyncManager::holdLease(std::int64_t mailboxId)
{
    bool ours = false;
    try {
        ours = m_leases->take(mailboxId, m_settings.lease.count());
    } catch (const std::exception &e) {
        std::cerr << "ostrel-engine: sync lease of mailbox " << mailboxId << ": " << e.what() << "\n";
    }
    std::lock_guard lock(m_mutex);
    if (ours) {
        m_held.insert(mailboxId);
        m_taken.insert(mailboxId);
    } else {
        m_held.erase(mailboxId);
    }
    return ours;
}

bool SyncManager::holdsLease(std::int64_t mailboxId)
{
    std::lock_guard lock(m_mutex);
    return m_held.count(mailboxId) > 0;
}

void SyncManager::renewLeases()
{
    const auto period = std::max<std::chrono::milliseconds>(m_settings.lease / 4, std::chrono::milliseconds(250));
    std::unique_lock lock(m_mutex);
    while (m_running) {
        m_leaseWake.wait_for(lock, period, [this] { return !m_running; });
        if (!m_running)
            break;
        m_taken.clear();
        lock.unlock();
        std::optional<std::set<std::int64_t>> held;
        try {
            held = m_leases->renewAll(m_settings.lease.count());
        } catch (const std::exception &e) {
            // Leases not renewed run out: the workers stop at their next look.
            std::cerr << "ostrel-engine: sync leases not renewed: " << e.what() << "\n";
        }
        lock.lock();
        m_held = held ? *held : std::set<std::int64_t>{};
        m_held.insert(m_taken.begin(), m_taken.end());
        // A worker whose lease went (this process stalled past it) stops syncing; one waiting
        // for a lease tries again.
        for (auto &[id, worker] : m_workers)
            if (!m_held.count(id))
                worker->wake();
    }
}

void SyncManager::startRelay(RelaySettings settings)
{
    // The relay is handed *m_trust. m_relay is declared last in the class, so it is destroyed
    // before the trust list.
    m_relay = std::make_unique<RelayQueue>(m_store, *m_trust, std::move(settings));
}

void SyncManager::startWorker(std::int64_t mailboxId)
{
    std::lock_guard lock(m_mutex);
    // Before start() a saved mailbox needs no worker yet, because start() goes through the stored
    // mailboxes itself.
    if (!m_running)
        return;
    auto it = m_workers.find(mailboxId);
    // The mailbox is already being served, for instance after a password change: wake its worker
    // instead of opening a second one.
    if (it != m_workers.end())
        it->second->wake();
    else
        m_workers[mailboxId] = std::make_unique<MailboxSync>(*this, mailboxId);
}

std::optional<ProviderEndpoints> SyncManager::servers(const std::string &provider, const std::string &email) const
{
    try {
        // The empty result passes through untouched; link() takes it to mean that there is no
        // outside server to log in to.
        return m_providers.resolve(provider, email);
    } catch (const std::out_of_range &) {
        throw ApiError(422, "Provedor não suportado: " + provider);
    }
}

namespace {

std::vector<ImapFolderInfo> checkLogin(const ServerUrl &url, const TlsTrust &trust, std::chrono::seconds timeout,
                                       const std::string &email, const std::string &password)
{
    // Someone is waiting for the answer, so the general timeout is capped: the default of 60
    // seconds becomes 20, while a setting of 10 stays 10.
    ImapSession imap(url, trust, std::min(timeout, std::chrono::seconds(20)));
    try {
        imap.connect();
        imap.login(email, password);
        auto folders = imap.list();
        imap.logout();
        return folders;
    } catch (const ImapError &e) {
        // Only a refused login and a TLS failure get their own answer; the other kinds are
        // reported as an unreachable server.
        switch (e.kind()) {
        case ImapError::Kind::Auth:
            throw ApiError(403, "Endereço ou senha da caixa incorretos.");
        case ImapError::Kind::Tls:
            throw ApiError(502, kInsecure);
        default:
            throw ApiError(502, kUnreachable);
        }
    }
}

} // namespace

std::optional<std::int64_t> SyncManager::link(const std::string &provider, const std::string &email,
                                              const std::string &password)
{
    const auto where = servers(provider, email);
    if (!where)
        return std::nullopt;
    const std::int64_t id = verifyAndSave(email, password, *where);
    startWorker(id);
    return id;
}

void SyncManager::unlinked(std::int64_t mailboxId)
{
    if (isRemote(mailboxId))
        forget(mailboxId);
}

std::int64_t SyncManager::verifyAndSave(const std::string &email, const std::string &password,
                                        const ProviderEndpoints &servers)
{
    const auto folders = checkLogin(servers.imap, *m_trust, m_settings.commandTimeout, email, password);
    // The folders are stored under the id that saveAccount() returns, so the account has to be
    // saved first.
    const std::int64_t id = m_remote->saveAccount(email, servers, password);
    // The folder list is there before the answer, so the client's first look finds the inbox.
    m_remote->saveFolders(id, folders);
    return id;
}

bool SyncManager::updatePassword(std::int64_t mailboxId, const std::string &password)
{
    if (!isRemote(mailboxId))
        return false;
    const auto account = m_remote->account(mailboxId);
    if (!account)
        return false;
    (void)checkLogin(account->imap, *m_trust, m_settings.commandTimeout, account->login, password);
    // The endpoints come from the stored account and not from the provider registry, so a new
    // password doesn't move the mailbox to other servers.
    ProviderEndpoints servers{account->provider, account->imap, account->smtp, account->filesSentMail};
    (void)m_remote->saveAccount(account->email, servers, password);
    startWorker(mailboxId);
    return true;
}

void SyncManager::kick(std::int64_t mailboxId)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_workers.find(mailboxId); it != m_workers.end())
        it->second->wake();
}

void SyncManager::changedElsewhere(std::int64_t mailboxId)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        if (auto it = m_workers.find(mailboxId); it != m_workers.end()) {
            if (m_held.count(mailboxId))
                it->second->wake();
            return;
        }
    }
    try {
        if (isRemote(mailboxId))
            startWorker(mailboxId);
    } catch (const std::exception &e) {
        std::cerr << "ostrel-engine: sync of mailbox " << mailboxId << ": " << e.what() << "\n";
    }
}

bool SyncManager::isRemote(std::int64_t mailboxId)
{
    return m_remote->isRemote(mailboxId);
}

void SyncManager::forget(std::int64_t mailboxId)
{
    {
        Store::Read read(m_store);
        Statement &st = read.db().prepare("SELECT 1 FROM links WHERE mailbox_id = ? LIMIT 1");
        st.bindAll(mailboxId);
        const bool stillLinked = st.step();
        // Reset before the early return, so the statement is finished on both paths while the read
        // is still held.
        st.reset();
        if (stillLinked)
            return;
    }
    std::unique_ptr<MailboxSync> worker;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_workers.find(mailboxId); it != m_workers.end()) {
            // Taken out of the map under the lock but stopped after it is released, so other
            // mailboxes aren't held up meanwhile.
            worker = std::move(it->second);
            m_workers.erase(it);
        }
    }
    if (worker)
        worker->stop();
    // The mailbox row goes with its folders, mail, tabs, journal and sealed password.
    Store::Transaction tx(m_store);
    // The link check is repeated inside the transaction because an account may have linked the
    // mailbox since the first look; then no row is deleted. The remote_accounts condition spares
    // the engine's own mailboxes.
    Statement &st = m_store.db().prepare(
        "DELETE FROM mailboxes WHERE id = ? AND EXISTS (SELECT 1 FROM remote_accounts WHERE mailbox_id = ?) "
        "AND NOT EXISTS (SELECT 1 FROM links WHERE mailbox_id = ?)");
    st.bindAll(mailboxId, mailboxId, mailboxId);
    st.run();
    tx.commit();
}

bool SyncManager::fetchNow(std::int64_t mailboxId, std::int64_t messageRow, std::chrono::seconds wait)
{
    MailboxSync *worker = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_workers.find(mailboxId);
        if (it == m_workers.end())
            return false;
        // Only the lookup needs the lock. Waiting for the message with it held would block every
        // other use of the map for up to `wait`.
        worker = it->second.get();
    }
    // Workers are only removed by forget() and stop(), which the unlinking request or the end of
    // the service call; a request reading the mailbox holds a link to it meanwhile.
    return worker->fetchNow(messageRow, wait);
}

void SyncManager::send(std::int64_t mailboxId, const SmtpSender::Envelope &envelope, const std::string &raw)
{
    const auto account = m_remote->account(mailboxId);
    if (!account)
        throw ApiError(404, "Caixa não encontrada nesta conta.");
    try {
        SmtpSender::send(account->smtp, *m_trust, account->login, account->password, envelope, raw,
                         m_settings.commandTimeout);
    } catch (const SmtpError &e) {
        // The server's own words go to the log; the user gets one of the fixed texts below.
        std::cerr << "ostrel-engine: sending from " << account->email << ": " << e.what() << "\n";
        switch (e.kind()) {
        case SmtpError::Kind::Auth:
            // Recorded before the throw, so the mailbox is marked even though this request ends in
            // an error.
            m_remote->markAuthFailed(mailboxId);
            throw ApiError(403, "A senha da caixa " + account->email + " mudou. Informe a nova senha.", "mailbox_password");
        case SmtpError::Kind::Tls:
            throw ApiError(502, kInsecure);
        case SmtpError::Kind::Refused:
            throw ApiError(502, "O servidor de e-mail recusou a mensagem. Nada foi enviado.");
        case SmtpError::Kind::Network:
            throw ApiError(502, "Não foi possível falar com o servidor de envio desta caixa. Nada foi enviado; tente de novo.");
        }
    }
}

bool SyncManager::needsSentCopy(std::int64_t mailboxId)
{
    const auto account = m_remote->account(mailboxId);
    // An unknown mailbox gives false, the same as a server that files sent mail itself.
    return account && !account->filesSentMail;
}

} // namespace ostrel::engine
