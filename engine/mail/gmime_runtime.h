#pragma once

namespace ostrel::engine {

// Initialises GMime once per process, from any thread.
class GmimeRuntime
{
public:
    static void ensure();
};

} // namespace ostrel::engine
