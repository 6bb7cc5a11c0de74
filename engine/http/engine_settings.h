#pragma once

#include <chrono>
#include <cstdint>

namespace ostrel::engine {

struct EngineSettings
{
    std::int64_t accessTtlSeconds = 15 * 60;
    std::chrono::milliseconds keepAlive{15000};
};

} // namespace ostrel::engine
