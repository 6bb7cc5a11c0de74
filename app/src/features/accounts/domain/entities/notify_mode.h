#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// When new mail of a space raises a notification. On the wire each value is its own name.
enum class NotifyMode { always, schedule, off };

[[nodiscard]] QString notifyModeName(NotifyMode mode);
// The mode whose name is exactly `name`, or none.
[[nodiscard]] std::optional<NotifyMode> notifyModeFromName(const QString &name);

} // namespace ostrel
