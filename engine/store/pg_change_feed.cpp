#include "engine/store/pg_change_feed.h"

#include "engine/auth/token_codec.h"
#include "engine/store/database.h"
#include "engine/store/store_error.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace ostrel::engine {

namespace {

// NOTIFY payloads are limited to 8,000 bytes: larger sets of changes go in several.
constexpr std::size_t kMaxPayload = 7000;

} // namespace

std::unique_ptr<ChangeFeed> ChangeFeed::open(const std::string &location, Receiver receiver)
{
    if (!Database::isPostgres(location))
        return nullptr;
    return std::make_unique<PgChangeFeed>(location, std::move(receiver));
}

PgChangeFeed::PgChangeFeed(std::string uri, Receiver receiver)
    : m_uri(std::move(uri))
    , m_receiver(std::move(receiver))
    , m_origin(TokenCodec::generate().substr(0, 16))
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw StoreError("change feed: no pipe");
    m_thread = std::thread([this] { listen(); });
    // Listening before the store is used: a commit of another process right after this one has
    // started is heard, not missed in the moment the connection takes.
    std::unique_lock lock(m_mutex);
    m_tried.wait_for(lock, std::chrono::seconds(5), [this] { return m_firstTry; });
}

PgChangeFeed::~PgChangeFeed()
{
    m_stop = true;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void PgChangeFeed::publish(Database &writer, const Changes &changes)
{
    // What every process's reads compare (PgDatabase::dataChanged), so none keeps a page
    // made before this commit, whenever the notification reaches it.
    writer.exec("UPDATE store_generation SET value = value + 1");
    Statement &st = writer.prepare("SELECT pg_notify(?, ?)");
    const auto send = [&](const nlohmann::json &list) {
        const nlohmann::json payload = {{"o", m_origin}, {"c", list}};
        st.bindAll(kChannel, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        st.run();
    };
    nlohmann::json list = nlohmann::json::array();
    std::size_t size = 0;
    for (const auto &[mailbox, folder] : changes) {
        const std::size_t entry = folder.size() + 32;
        if (size + entry > kMaxPayload && !list.empty()) {
            send(list);
            list = nlohmann::json::array();
            size = 0;
        }
        list.push_back({mailbox, folder});
        size += entry;
    }
    // A commit that changed no folder (a session, a throttle entry) is told by the counter
    // alone: every process's kept pages follow it, and no stream needs to hear of it.
    if (!list.empty())
        send(list);
}

void PgChangeFeed::listen()
{
    PGconn *conn = nullptr;
    bool listening = false;
    bool connectedBefore = false;
    while (!m_stop) {
        if (!listening) {
            PQfinish(conn);
            conn = PQconnectdb(m_uri.c_str());
            PGresult *res = PQstatus(conn) == CONNECTION_OK
                ? PQexec(conn, (std::string("LISTEN ") + kChannel).c_str())
                : nullptr;
            listening = res && PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            {
                std::lock_guard lock(m_mutex);
                m_firstTry = true;
            }
            m_tried.notify_all();
            if (!listening) {
                pollfd wake{m_wake[0], POLLIN, 0};
                ::poll(&wake, 1, 1000); // the server is away: try again in a second
                continue;
            }
            // What was committed while nobody listened is not known: everything may have changed.
            if (connectedBefore)
                m_receiver({});
            connectedBefore = true;
        }
        pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0)
            continue;
        if (fds[1].revents)
            break;
        if (!fds[0].revents)
            continue;
        if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
            listening = false;
            continue;
        }
        while (PGnotify *note = PQnotifies(conn)) {
            try {
                const nlohmann::json payload = nlohmann::json::parse(note->extra);
                if (payload.value("o", std::string()) != m_origin) {
                    Changes changes;
                    for (const auto &item : payload.at("c"))
                        changes.emplace_back(item.at(0).get<std::int64_t>(), item.at(1).get<std::string>());
                    m_receiver(changes);
                }
            } catch (const std::exception &) {
                m_receiver({}); // not ours to read: count it as a change all the same
            }
            PQfreemem(note);
        }
    }
    PQfinish(conn);
}

} // namespace ostrel::engine
