#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// One Brazilian form for every number and date on screen, independent of the system locale.
[[nodiscard]] QString formatCount(qint64 n);
// "now" is the current local time unless a test gives one.
[[nodiscard]] QString formatShortDate(const std::optional<QDateTime> &date,
                                      const std::optional<QDateTime> &now = std::nullopt);
[[nodiscard]] QString formatLongDate(const std::optional<QDateTime> &date);

} // namespace ostrel
