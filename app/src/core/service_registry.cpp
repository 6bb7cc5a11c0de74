/*
 * Clears the entries' references first, so popping m_built destroys instances newest first.
 */
#include "core/service_registry.h"

namespace ostrel {

ServiceRegistry::~ServiceRegistry()
{
    for (auto &[type, entry] : m_entries)
        entry.instance.reset();
    while (!m_built.empty())
        m_built.pop_back();
}

} // namespace ostrel
