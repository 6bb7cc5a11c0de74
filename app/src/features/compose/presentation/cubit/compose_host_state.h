#pragma once

#include "features/compose/domain/entities/draft.h"

#include <optional>

namespace ostrel {

// The floating compose window of a mailbox screen.
struct ComposeHostState
{
    std::optional<Draft> draft; // none while no window is open
    int id = 0;                 // counts the openings
    bool minimized = false;
    bool maximized = false;
    // The docked window's requested size; kept across openings.
    double width = 560;
    double height = 640;

    bool operator==(const ComposeHostState &) const = default;
};

} // namespace ostrel
