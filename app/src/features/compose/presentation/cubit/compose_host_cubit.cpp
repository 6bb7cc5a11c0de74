/*
 * Keeps the state of the floating compose window. Each change copies the current state, edits the
 * copy and publishes it whole, so a listener gets related flags such as minimized and maximized
 * together.
 */
#include "features/compose/presentation/cubit/compose_host_cubit.h"

namespace ostrel {

ComposeHostCubit::ComposeHostCubit(QObject *parent)
    : Cubit<ComposeHostState>(ComposeHostState{}, parent)
{
}

bool ComposeHostCubit::open(const Draft &draft)
{
    ComposeHostState next = state();
    next.minimized = false;
    // An open draft wins over the new one: it is only restored from minimized, and its id and
    // maximized flag stay as they were.
    if (next.draft) {
        publish(std::move(next));
        return false;
    }
    if (isClosed())
        return false;
    next.draft = draft;
    next.id += 1;
    next.maximized = false;
    publish(std::move(next));
    return true;
}

void ComposeHostCubit::dismiss()
{
    ComposeHostState next = state();
    next.draft.reset();
    next.minimized = false;
    next.maximized = false;
    publish(std::move(next));
}

void ComposeHostCubit::toggleMinimized()
{
    ComposeHostState next = state();
    // Without a draft the flag stays false, so nothing can be minimized before a window opens.
    next.minimized = !next.minimized && next.draft.has_value();
    next.maximized = false;
    publish(std::move(next));
}

void ComposeHostCubit::toggleMaximized()
{
    ComposeHostState next = state();
    next.maximized = !next.maximized && next.draft.has_value();
    next.minimized = false;
    publish(std::move(next));
}

void ComposeHostCubit::resize(double width, double height)
{
    ComposeHostState next = state();
    next.width = width;
    next.height = height;
    publish(std::move(next));
}

} // namespace ostrel
