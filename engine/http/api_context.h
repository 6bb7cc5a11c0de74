#pragma once

#include "engine/http/engine_settings.h"

namespace ostrel::engine {

class Store;
class EventHub;
class LoginThrottle;

// What every endpoint works with; owned by the server for its whole run.
struct ApiContext
{
    Store &store;
    EventHub &hub;
    LoginThrottle &throttle;
    EngineSettings settings;
};

} // namespace ostrel::engine
