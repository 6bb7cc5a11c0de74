#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::engine {

struct EngineSettings
{
    std::int64_t accessTtlSeconds = 15 * 60;
    std::chrono::milliseconds keepAlive{15000};
    // A request (headers and body) must have arrived whole within this of its first byte;
    // a send, whose body may be 40 MB, within ten times this.
    std::chrono::seconds requestDeadline{60};
    // Host header values (the name, without port, lower case) a request may carry: a page of
    // another site that rebinds its DNS name to this address still sends its own name. The
    // server adds the listen address and "localhost" when it starts.
    std::vector<std::string> allowedHosts;
    // Origins (scheme://host[:port]) whose pages may call the API; a request from any other
    // origin is refused. The desktop client sends no Origin.
    std::vector<std::string> allowedOrigins;
};

} // namespace ostrel::engine
