#pragma once

#include "features/accounts/domain/entities/notify_mode.h"

#include <QDateTime>

#include <set>

namespace ostrel {

// A space's new-mail notification rules. Days are 0 = Sunday … 6 = Saturday; start and end are
// minutes after local midnight.
struct NotifySettings
{
    NotifyMode mode = NotifyMode::always;
    std::set<int> days = {1, 2, 3, 4, 5};
    int start = 480;
    int end = 1080;
    bool primaryOnly = true;
    bool silent = false;

    // Whether new mail may raise a notification at `time` (taken as local wall-clock time).
    // A window whose end is not after its start runs across midnight; the part after midnight
    // belongs to the day on which the window opened.
    [[nodiscard]] bool allows(const QDateTime &time) const;

    bool operator==(const NotifySettings &) const = default;
};

} // namespace ostrel
