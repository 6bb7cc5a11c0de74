/*
 * Decides whether a moment falls inside the notification rules, looking at days and times only in
 * schedule mode.
 */
#include "features/accounts/domain/entities/notify_settings.h"

namespace ostrel {

bool NotifySettings::allows(const QDateTime &time) const
{
    switch (mode) {
    case NotifyMode::off:
        return false;
    case NotifyMode::always:
        return true;
    case NotifyMode::schedule:
        break;
    }
    const QDateTime local = time.toLocalTime();
    const int day = local.date().dayOfWeek() % 7; // Qt counts Monday = 1 … Sunday = 7
    const int minute = local.time().hour() * 60 + local.time().minute();
    const bool today = days.count(day) != 0;
    if (start < end)
        return today && start <= minute && minute < end;
    // Adding 6 steps back one day without going negative. With days {5}, start 1320 and end 360,
    // Saturday 01:00 is day 6, minute 60: (6 + 6) % 7 = 5, so Friday's window still allows it.
    const bool yesterday = days.count((day + 6) % 7) != 0;
    return (today && minute >= start) || (yesterday && minute < end);
}

} // namespace ostrel
