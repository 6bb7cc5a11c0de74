/*
 * Holds a flag that starts as false, matching the repository's fallback, and flips it on request.
 */
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "features/preferences/domain/preferences_repository.h"

namespace ostrel {

ReadingPaneCubit::ReadingPaneCubit(PreferencesRepository &preferences, QObject *parent)
    : Cubit<bool>(false, parent)
    , m_preferences(preferences)
{
}

QCoro::Task<void> ReadingPaneCubit::load()
{
    auto guard = guardOf(this);
    const bool stored = co_await m_preferences.readingPane();
    // The wait may outlive the cubit, so the guard is taken before it and checked before publish()
    // touches any member.
    if (!guard)
        co_return;
    publish(stored);
}

void ReadingPaneCubit::toggle()
{
    if (isClosed())
        return;
    const bool next = !state();
    publish(next);
    detach(m_preferences.setReadingPane(next), "ReadingPaneCubit.toggle");
}

} // namespace ostrel
