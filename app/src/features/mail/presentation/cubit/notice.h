#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// A transient message for the view to show once. The id keeps two notices with the same text
// apart, so a repeated one is shown again.
struct Notice
{
    qint64 id = 0;
    QString text;
    std::optional<QString> path; // a saved file the view offers to open

    bool operator==(const Notice &) const = default;
};

} // namespace ostrel
