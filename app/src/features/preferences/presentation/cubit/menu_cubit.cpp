/*
 * Holds a flag that starts as true, matching the repository's fallback, and flips it on request.
 */
#include "features/preferences/presentation/cubit/menu_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "features/preferences/domain/preferences_repository.h"

namespace ostrel {

MenuCubit::MenuCubit(PreferencesRepository &preferences, QObject *parent)
    : Cubit<bool>(true, parent)
    , m_preferences(preferences)
{
}

QCoro::Task<void> MenuCubit::load()
{
    auto guard = guardOf(this);
    const bool stored = co_await m_preferences.menuPinned();
    if (!guard)
        co_return;
    publish(stored);
}

void MenuCubit::toggle()
{
    if (isClosed())
        return;
    // Computed once from the published state, so the value shown and the value stored agree: true
    // gives false in both.
    const bool next = !state();
    publish(next);
    detach(m_preferences.setMenuPinned(next), "MenuCubit.toggle");
}

} // namespace ostrel
