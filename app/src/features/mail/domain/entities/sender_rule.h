#pragma once

#include <QString>

namespace ostrel {

// Sends all mail of a sender (an address) to an inbox tab.
struct SenderRule
{
    QString sender;
    QString category; // a category id

    bool operator==(const SenderRule &) const = default;
};

} // namespace ostrel
