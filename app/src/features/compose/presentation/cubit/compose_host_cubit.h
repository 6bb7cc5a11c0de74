#pragma once

#include "core/async/cubit.h"
#include "features/compose/presentation/cubit/compose_host_state.h"

namespace ostrel {

// Holds the one floating compose window of a mailbox screen.
class ComposeHostCubit : public Cubit<ComposeHostState>
{
    Q_OBJECT
public:
    explicit ComposeHostCubit(QObject *parent = nullptr);

    // Opens a window for the draft, or, with one already open, brings that one back and
    // drops the draft (false).
    [[nodiscard]] bool open(const Draft &draft);
    void dismiss();
    void toggleMinimized();
    void toggleMaximized();
    void resize(double width, double height);
};

} // namespace ostrel
