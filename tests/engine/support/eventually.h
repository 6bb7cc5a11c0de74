#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ostrel::engine::test {

// Polls `ok` until it holds or `limit` has passed; what it says at the end.
inline bool eventually(const std::function<bool()> &ok, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ok();
}

} // namespace ostrel::engine::test
