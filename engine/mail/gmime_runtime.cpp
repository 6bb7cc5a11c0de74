#include "engine/mail/gmime_runtime.h"

#include <gmime/gmime.h>

#include <mutex>

namespace ostrel::engine {

void GmimeRuntime::ensure()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace ostrel::engine
