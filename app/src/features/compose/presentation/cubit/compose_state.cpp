/*
 * Builds the first state, reading the draft's copy lists before the draft is moved away.
 */
#include "features/compose/presentation/cubit/compose_state.h"

namespace ostrel {

ComposeState ComposeState::initial(Draft draft)
{
    ComposeState state;
    state.showCcBcc = !draft.cc.isEmpty() || !draft.bcc.isEmpty();
    state.draft = std::move(draft);
    return state;
}

} // namespace ostrel
