#pragma once

#include "engine/http/engine_settings.h"
#include "engine/sync/provider_registry.h"
#include "engine/sync/relay_queue.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace ostrel::engine {

// `serve`: opens the store, listens, and runs until SIGINT or SIGTERM.
class EngineServer
{
public:
    struct Options
    {
        std::string db;
        std::string host = "127.0.0.1";
        unsigned short port = 8787;
        EngineSettings settings;
        int threads = 4;
        ProviderRegistry providers;
        std::string caFile; // trusted besides the system's authorities
        std::string secretKeyFile; // empty: beside the database
        // Mail for addresses the engine does not hold goes out here; without it such a send is refused.
        std::optional<RelaySettings> relay;
        // PEM files; both or neither. Without them only a loopback address may be listened on.
        std::string tlsCert;
        std::string tlsKey;
        // How long this process's claim to sync a provider's mailbox lasts unless renewed.
        std::chrono::seconds syncLease{60};
    };

    // After SIGINT/SIGTERM, requests still running get this long before the process ends.
    static constexpr std::chrono::seconds kStopGrace{3};

    // Returns the process exit code. Prints "listening on HOST:PORT" once ready.
    static int run(const Options &options, std::ostream &out, std::ostream &err);
};

} // namespace ostrel::engine
