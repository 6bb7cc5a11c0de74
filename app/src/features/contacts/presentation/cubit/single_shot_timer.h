#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// A restartable one-shot timer. Holders that wait take one, so that tests can fire it by hand
// instead of sleeping.
class SingleShotTimer
{
public:
    virtual ~SingleShotTimer() = default;

    // Replaces any pending shot.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;

    // The real one, on the event loop.
    [[nodiscard]] static std::unique_ptr<SingleShotTimer> create();
};

} // namespace ostrel
