/*
 * Hands queued mail to one SMTP relay from a single worker thread, with the relay_queue table as
 * the lasting state. enqueue writes a row that is due at once, and kick, called after the caller
 * commits, wakes the worker. run asks nextDue how long to sleep, reads due rows in batches and
 * passes each to attempt, which deletes the row, postpones it or lets bounce replace it with a
 * notice. m_mutex guards just the two flags m_stop and m_woken and is not held during a send or a
 * database call.
 */
#include "engine/sync/relay_queue.h"

#include "engine/mail/message_builder.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/sync/smtp_sender.h"

#include <algorithm>
#include <iostream>

namespace ostrel::engine {

namespace {

// Recipients are stored with "\n" between them and read back by lines(), so an address must not
// contain a line break.
std::string joined(const std::vector<std::string> &items, const std::string &separator)
{
    std::string out;
    for (const auto &item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// Blank lines are skipped and the last line needs no line break: "a\n\nb" gives "a" and "b".
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

RelayQueue::RelayQueue(Store &store, const TlsTrust &trust, RelaySettings settings)
    : m_store(store)
    , m_trust(trust)
    , m_settings(std::move(settings))
{
    // After a restart the relay may well be back: what waits is tried once at once.
    {
        // Only the due time moves. attempts stays as it was, so a message that had failed three
        // times goes on with its longer pauses if it fails again.
        Store::Transaction tx(m_store);
        Statement &st = m_store.db().prepare("UPDATE relay_queue SET next_attempt = ? WHERE next_attempt > ?");
        const std::int64_t now = Store::now();
        st.bindAll(now, now);
        st.run();
        tx.commit();
    }
    // Started last, once the due times are committed, so the worker's first look already sees
    // them.
    m_thread = std::thread([this] { run(); });
}

RelayQueue::~RelayQueue()
{
    stop();
}

void RelayQueue::stop()
{
    {
        // The flag is set under the mutex so that the worker cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // The join waits for a send in progress to return. After an explicit stop() the thread is no
    // longer joinable, so the destructor's call passes straight through.
    if (m_thread.joinable())
        m_thread.join();
}

void RelayQueue::kick()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag outlives the notification: if the worker is busy sending, its next wait returns
        // at once instead of missing the new row.
        m_woken = true;
    }
    m_cv.notify_all();
}

void RelayQueue::enqueue(std::int64_t mailboxId, const std::string &from, const std::vector<std::string> &recipients,
                         const std::string &raw, const std::string &subject)
{
    // Opens no transaction of its own, so the row commits or rolls back with the caller's send.
    // Creation and due time are the same moment, which makes the first try immediate.
    const std::int64_t now = Store::now();
    Statement &st = m_store.db().prepare(
        "INSERT INTO relay_queue (mailbox_id, sender, recipients, source, subject, created_at, next_attempt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bindAll(mailboxId, from, joined(recipients, "\n"));
    st.bindBlobNoCopy(4, raw);
    st.bind(5, subject).bind(6, now).bind(7, now);
    st.run();
    // Unbinds the message once the row is written, so the statement does not go on referring to
    // raw, which belongs to the caller.
    st.bindNull(4);
}

std::optional<std::int64_t> RelayQueue::nextDue()
{
    Store::Read read(m_store);
    Statement &st = read.db().prepare("SELECT MIN(next_attempt) FROM relay_queue");
    std::optional<std::int64_t> out;
    // MIN over an empty table still yields one row, holding NULL, hence the second test. Overdue
    // rows count as 0, not as a negative wait.
    if (st.step() && !st.isNull(0))
        out = std::max<std::int64_t>(0, st.integer(0) - Store::now());
    st.reset();
    return out;
}

void RelayQueue::run()
{
    while (true) {
        std::optional<std::int64_t> due;
        try {
            due = nextDue();
        } catch (const std::exception &e) {
            std::cerr << "ostrel-engine: relay queue: " << e.what() << "\n";
            // A failed query costs a minute's pause; an exception leaving the thread would end the
            // process.
            due = 60;
        }
        if (due && *due == 0) {
            // The message source is left out of the batch, so up to 20 rows do not bring 20 full
            // messages into memory. attempt reads each one when its turn comes.
            std::vector<Item> items;
            try {
                Store::Read read(m_store);
                Statement &st = read.db().prepare(
                    "SELECT id, mailbox_id, sender, recipients, subject, created_at, attempts FROM relay_queue "
                    "WHERE next_attempt <= ? ORDER BY id LIMIT 20");
                st.bindAll(Store::now());
                while (st.step())
                    items.push_back({st.integer(0), st.integer(1), st.text(2), lines(st.text(3)), st.text(4),
                                     st.integer(5), static_cast<int>(st.integer(6))});
                st.reset();
            } catch (const std::exception &e) {
                std::cerr << "ostrel-engine: relay queue: " << e.what() << "\n";
            }
            for (const auto &item : items) {
                {
                    // Checked before each message, so a stop waits for one send at most and not
                    // for the whole batch.
                    std::lock_guard lock(m_mutex);
                    if (m_stop)
                        return;
                }
                try {
                    attempt(item);
                } catch (const std::exception &e) {
                    std::cerr << "ostrel-engine: relay queue: " << e.what() << "\n";
                }
            }
            // More than 20 rows may be due, so the next batch is looked for without sleeping: 45
            // rows take three passes.
            if (!items.empty())
                continue;
            // Rows were due but none could be read, so pause a second instead of spinning.
            due = 1;
        }
        // With something queued the sleep is at most a minute, so an item due in 300 seconds is
        // asked about several times. An empty queue sleeps up to an hour unless kicked.
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(due ? std::min<std::int64_t>(*due, 60) : 3600),
                      [&] { return m_stop || m_woken; });
        m_woken = false;
        if (m_stop)
            return;
    }
}

void RelayQueue::attempt(const Item &item)
{
    std::string raw;
    {
        // The block ends the read before the SMTP conversation starts, so a slow relay does not
        // hold it open.
        Store::Read read(m_store);
        Statement &st = read.db().prepare("SELECT source FROM relay_queue WHERE id = ?");
        st.bindAll(item.id);
        if (!st.step()) {
            st.reset();
            return; // gone with its mailbox
        }
        raw = st.blob(0);
        st.reset();
    }
    try {
        SmtpSender::send(m_settings.server, m_trust, m_settings.login, m_settings.password, {item.from, item.recipients},
                         raw, m_settings.commandTimeout);
        // The row goes only after the relay has accepted the message. If the process dies between
        // the two, the message is sent again and not lost.
        Store::Transaction tx(m_store);
        Statement &st = m_store.db().prepare("DELETE FROM relay_queue WHERE id = ?");
        st.bindAll(item.id);
        st.run();
        tx.commit();
        return;
    } catch (const SmtpError &e) {
        std::cerr << "ostrel-engine: relay of a message from " << item.from << ": " << e.what() << "\n";
        const std::int64_t now = Store::now();
        // Counted from when the message was queued, not from its first failure, so restarts do not
        // extend it.
        const std::int64_t giveUpAt = item.createdAt + m_settings.giveUpAfter.count();
        if (e.kind() == SmtpError::Kind::Refused || now >= giveUpAt) {
            bounce(item, e.what(), std::move(raw));
            return;
        }
        // Backoff from the first retry up to the longest, never past the time to give up.
        const std::int64_t wait = std::min<std::int64_t>(
            m_settings.firstRetry.count() << std::min(item.attempts, 16), m_settings.maxRetry.count());
        Store::Transaction tx(m_store);
        Statement &st = m_store.db().prepare(
            "UPDATE relay_queue SET attempts = attempts + 1, next_attempt = ?, last_error = ? WHERE id = ?");
        // item.attempts is the count before this failure. With the default settings the pauses run
        // 60, 120, 240 and so on to 1920 seconds, then stay at 3600, since 60 << 6 is 3840. The
        // shift stops at 16 to keep the product in range. The last try lands on giveUpAt itself,
        // where another failure bounces.
        st.bindAll(std::min(now + wait, giveUpAt), std::string(e.what()), item.id);
        st.run();
        tx.commit();
    }
}

void RelayQueue::bounce(const Item &item, const std::string &reason, std::string original)
{
    const auto at = item.from.find('@');
    OutgoingMail notice;
    notice.from = {"Ostrel Mail", "mailer-daemon@" + (at == std::string::npos ? std::string("localhost") : item.from.substr(at + 1))};
    notice.to = {{"", item.from}};
    notice.subject = "Não entregue: " + item.subject;
    notice.text = "Sua mensagem \"" + item.subject + "\" não pôde ser entregue a: " + joined(item.recipients, ", ")
        + ".\n\nO servidor de envio respondeu: " + reason + "\n\nA mensagem original segue anexa.\n";
    notice.date = Store::now();
    notice.messageId = MessageBuilder::newMessageId(notice.from.email.substr(notice.from.email.find('@') + 1));
    if (!original.empty())
        notice.attachments.push_back({"mensagem-original.eml", "message/rfc822", std::move(original), false, {}});
    const std::string raw = MessageBuilder::build(notice, false);
    // Building and parsing happen before the transaction opens, which keeps the write short.
    const PreparedMessage prepared = MailStore::prepare(raw);
    MailStore mail(m_store);
    // The notice and the removal of the queue row commit together, so an interruption leaves
    // either both or neither. A mailbox without an inbox folder gets no notice, but its row still
    // goes.
    Store::Transaction tx(m_store);
    if (const auto inbox = mail.folderByRole(item.mailboxId, "inbox"))
        mail.insert(*inbox, raw, prepared, false);
    Statement &st = m_store.db().prepare("DELETE FROM relay_queue WHERE id = ?");
    st.bindAll(item.id);
    st.run();
    tx.commit();
}

} // namespace ostrel::engine
