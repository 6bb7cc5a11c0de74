#include "engine/http/engine_server.h"

#include "engine/auth/login_throttle.h"
#include "engine/events/event_hub.h"
#include "engine/http/api_router.h"
#include "engine/http/http_server.h"
#include "engine/http/access_cache.h"
#include "engine/http/page_cache.h"
#include "engine/store/database.h"
#include "engine/store/store.h"
#include "engine/store/throttle_table.h"
#include "engine/sync/secret_box.h"
#include "engine/sync/sync_manager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <thread>
#include <vector>

namespace ostrel::engine {

namespace {

// Raises the soft limit on open descriptors to the hard limit (the default 1,024 runs out long
// before the connection cap) and returns the limit now in force.
std::size_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// Runs the io_context until it is stopped. A handler that throws is logged and the loop goes
// on: one request's failure must not end the service for everybody.
void runLoop(boost::asio::io_context &ioc)
{
    for (;;) {
        try {
            ioc.run();
            return;
        } catch (const std::exception &e) {
            std::cerr << "ostrel-engine: a handler failed: " << e.what() << "\n";
        } catch (...) {
            std::cerr << "ostrel-engine: a handler failed\n";
        }
    }
}

} // namespace

int EngineServer::run(const Options &options, std::ostream &out, std::ostream &err)
{
    std::unique_ptr<Store> store;
    try {
        // A read connection for each thread that runs endpoints, so none waits for another's.
        store = std::make_unique<Store>(options.db, options.threads);
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    EventHub hub;
    const std::unique_ptr<LoginThrottle> throttle = ThrottleTable::throttleFor(*store);
    store->setChangeListener([&hub](std::int64_t mailbox, const std::string &folder) { hub.publishFolder(mailbox, folder); });
    PageCache pages;
    EngineSettings settings = options.settings;
    std::string listenHost = options.host;
    std::transform(listenHost.begin(), listenHost.end(), listenHost.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    settings.allowedHosts.push_back(listenHost);
    settings.allowedHosts.emplace_back("localhost");
    std::unique_ptr<SyncManager> sync;
    try {
        // A database server has no file to keep the key beside, and every process needs the same key.
        if (Database::isPostgres(options.db) && options.secretKeyFile.empty()) {
            err << "ostrel-engine: a PostgreSQL database needs --secret-key-file FILE (the same file for every process)\n";
            return 2;
        }
        const std::string keyFile = !options.secretKeyFile.empty() ? options.secretKeyFile
            : !Database::isShared(options.db)                      ? std::string()
                                                                   : SecretBox::defaultKeyFile(options.db);
        if (!keyFile.empty()) {
            SyncSettings syncSettings;
            syncSettings.lease = options.syncLease;
            sync = std::make_unique<SyncManager>(*store, options.providers, options.caFile, keyFile, syncSettings);
        }
        if (options.relay) {
            if (!sync)
                throw std::runtime_error("--relay needs a database file");
            sync->startRelay(*options.relay);
        }
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    // On a database server a kept page still cost a round trip for the token, one for the
    // mailbox and one for the change counter; with the checks kept per generation, only the last.
    AccessCache access;
    ApiContext context{*store, hub, *throttle, pages, settings, sync.get(),
                       store->dialect() == Database::Dialect::Postgres ? &access : nullptr};
    ApiRouter router(context);

    // Plain HTTP is for this machine only: passwords and mail cross the network only in TLS.
    std::unique_ptr<boost::asio::ssl::context> tls;
    if (!options.tlsCert.empty() || !options.tlsKey.empty()) {
        try {
            tls = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
            tls->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2
                             | boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1
                             | boost::asio::ssl::context::no_tlsv1_1 | boost::asio::ssl::context::single_dh_use);
            tls->use_certificate_chain_file(options.tlsCert);
            tls->use_private_key_file(options.tlsKey, boost::asio::ssl::context::pem);
        } catch (const std::exception &e) {
            err << "ostrel-engine: cannot use the TLS certificate or key: " << e.what() << "\n";
            return 1;
        }
    } else {
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address(options.host, ec);
        if (!ec && !address.is_loopback()) {
            err << "ostrel-engine: listening on " << options.host
                << " (not loopback) needs TLS: give --tls-cert FILE and --tls-key FILE\n";
            return 2;
        }
    }

    boost::asio::io_context ioc(options.threads);
    // Endpoints run here, the network threads only read and write.
    boost::asio::thread_pool work(static_cast<std::size_t>(options.threads));
    std::unique_ptr<HttpServer> server;
    const std::size_t descriptors = raiseDescriptorLimit();
    const std::size_t maxConnections = descriptors > HttpServer::kReservedDescriptors * 2
        ? std::min(HttpServer::kMaxConnections, descriptors - HttpServer::kReservedDescriptors)
        : descriptors / 2;
    try {
        server = std::make_unique<HttpServer>(ioc, options.host, options.port, router, maxConnections, work.get_executor(),
                                              tls.get());
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &, int) {
        server->stop();
        ioc.stop();
        // A handler deep in a long request (a huge send, a slow parse) would keep its thread,
        // and the process, for as long as it runs. Every acknowledged write is committed
        // already, so after a short grace the process ends without waiting for the rest.
        std::thread([] {
            std::this_thread::sleep_for(kStopGrace);
            std::cerr << "ostrel-engine: requests still running at shutdown were abandoned\n";
            std::_Exit(0);
        }).detach();
    });
    server->start();
    if (sync) {
        store->setElsewhereListener([&sync](std::int64_t mailbox, const std::string &) { sync->changedElsewhere(mailbox); });
        sync->start();
    }
    const auto endpoint = server->endpoint();
    out << "listening on " << endpoint.address().to_string() << ":" << endpoint.port() << std::endl;

    std::vector<std::thread> workers;
    for (int i = 1; i < options.threads; ++i)
        workers.emplace_back([&ioc] { runLoop(ioc); });
    runLoop(ioc);
    for (auto &t : workers)
        t.join();
    work.stop();
    work.join();
    store->setElsewhereListener(nullptr);
    if (sync)
        sync->stop();
    store->setChangeListener(nullptr);
    return 0;
}

} // namespace ostrel::engine
