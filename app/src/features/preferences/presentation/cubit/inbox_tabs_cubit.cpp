/*
 * Holds a flag that starts as true, matching the repository's fallback for it, until load() or
 * set() publishes another.
 */
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "features/preferences/domain/preferences_repository.h"

namespace ostrel {

InboxTabsCubit::InboxTabsCubit(PreferencesRepository &preferences, QObject *parent)
    : Cubit<bool>(true, parent)
    , m_preferences(preferences)
{
}

QCoro::Task<void> InboxTabsCubit::load()
{
    auto guard = guardOf(this);
    const bool stored = co_await m_preferences.inboxTabs();
    // Tested after the wait, since the cubit can be gone by the time the stored value arrives.
    if (!guard)
        co_return;
    publish(stored);
}

void InboxTabsCubit::set(bool value)
{
    if (isClosed())
        return;
    publish(value);
    detach(m_preferences.setInboxTabs(value), "InboxTabsCubit.set");
}

} // namespace ostrel
