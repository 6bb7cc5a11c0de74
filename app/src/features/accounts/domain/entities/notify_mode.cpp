/*
 * Translates notification modes to their wire names and back, the reverse direction searching
 * through the forward one so that the two cannot disagree.
 */
#include "features/accounts/domain/entities/notify_mode.h"

namespace ostrel {

QString notifyModeName(NotifyMode mode)
{
    switch (mode) {
    case NotifyMode::always:
        return QStringLiteral("always");
    case NotifyMode::schedule:
        return QStringLiteral("schedule");
    case NotifyMode::off:
        return QStringLiteral("off");
    }
    return QStringLiteral("always");
}

std::optional<NotifyMode> notifyModeFromName(const QString &name)
{
    // A new mode must be added to this list as well as to the switch, or its name is not
    // recognised. Case matters: "Always" gives none.
    for (NotifyMode mode : {NotifyMode::always, NotifyMode::schedule, NotifyMode::off}) {
        if (notifyModeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

} // namespace ostrel
