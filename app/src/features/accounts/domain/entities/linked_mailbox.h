#pragma once

#include <QString>

namespace ostrel {

// A mailbox linked to the account, with its own password kept by the service.
struct LinkedMailbox
{
    QString email;
    bool primary = false;
    QString provider; // a provider key such as "gmail"; empty when unknown

    bool operator==(const LinkedMailbox &) const = default;
};

} // namespace ostrel
