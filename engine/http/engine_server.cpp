#include "engine/http/engine_server.h"

#include "engine/auth/login_throttle.h"
#include "engine/events/event_hub.h"
#include "engine/http/api_router.h"
#include "engine/http/http_server.h"
#include "engine/http/page_cache.h"
#include "engine/store/store.h"
#include "engine/sync/secret_box.h"
#include "engine/sync/sync_manager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <ostream>
#include <thread>
#include <vector>

namespace ostrel::engine {

int EngineServer::run(const Options &options, std::ostream &out, std::ostream &err)
{
    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(options.db);
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    EventHub hub;
    LoginThrottle throttle;
    store->setChangeListener([&hub](std::int64_t mailbox, const std::string &folder) { hub.publishFolder(mailbox, folder); });
    PageCache pages;
    std::unique_ptr<SyncManager> sync;
    try {
        const bool memory = options.db.empty() || options.db == ":memory:" || options.db.starts_with("file:");
        const std::string keyFile = !options.secretKeyFile.empty() ? options.secretKeyFile
            : memory                                               ? std::string()
                                                                   : SecretBox::defaultKeyFile(options.db);
        if (!keyFile.empty())
            sync = std::make_unique<SyncManager>(*store, options.providers, options.caFile, keyFile);
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    ApiContext context{*store, hub, throttle, pages, options.settings, sync.get()};
    ApiRouter router(context);

    boost::asio::io_context ioc(options.threads);
    std::unique_ptr<HttpServer> server;
    try {
        server = std::make_unique<HttpServer>(ioc, options.host, options.port, router);
    } catch (const std::exception &e) {
        err << "ostrel-engine: " << e.what() << "\n";
        return 1;
    }
    boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &, int) {
        server->stop();
        ioc.stop();
    });
    server->start();
    if (sync)
        sync->start();
    const auto endpoint = server->endpoint();
    out << "listening on " << endpoint.address().to_string() << ":" << endpoint.port() << std::endl;

    std::vector<std::thread> workers;
    for (int i = 1; i < options.threads; ++i)
        workers.emplace_back([&ioc] { ioc.run(); });
    ioc.run();
    for (auto &t : workers)
        t.join();
    if (sync)
        sync->stop();
    store->setChangeListener(nullptr);
    return 0;
}

} // namespace ostrel::engine
