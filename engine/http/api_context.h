#pragma once

#include "engine/http/engine_settings.h"

namespace ostrel::engine {

class AccessCache;
class Store;
class EventHub;
class LoginThrottle;
class PageCache;
class SyncManager;

// What every endpoint works with; owned by the server for its whole run.
struct ApiContext
{
    Store &store;
    EventHub &hub;
    LoginThrottle &throttle;
    PageCache &pages;
    EngineSettings settings;
    // Mailboxes on IMAP servers; null where the engine runs without providers (tools, tests).
    SyncManager *sync = nullptr;
    // Token and mailbox checks kept per store generation; null where each check is cheap (SQLite).
    AccessCache *access = nullptr;
};

} // namespace ostrel::engine
