#pragma once

#include <QString>

#include <set>

namespace ostrel {

// The mailboxes whose inbox is being watched for new mail.
struct NewMailState
{
    std::set<QString> watched;

    bool operator==(const NewMailState &) const = default;
};

} // namespace ostrel
