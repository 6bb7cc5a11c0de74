#pragma once

#include <chrono>

namespace ostrel {

// The back-off of a self-healing events stream: the first wait, then doubled while below half
// of the cap, then the cap. The defaults give 2, 4, 8, 16, 32, 60, 60, … seconds.
struct ReconnectDelays
{
    std::chrono::milliseconds initial{2000};
    std::chrono::milliseconds cap{60000};

    [[nodiscard]] std::chrono::milliseconds next(std::chrono::milliseconds current) const
    {
        return current < cap / 2 ? current * 2 : cap;
    }

    bool operator==(const ReconnectDelays &) const = default;
};

} // namespace ostrel
