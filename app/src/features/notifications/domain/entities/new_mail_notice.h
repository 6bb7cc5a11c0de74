#pragma once

#include <QString>

namespace ostrel {

// One desktop notification of new mail.
struct NewMailNotice
{
    QString mailbox; // also what a tap on the notification hands back
    QString spaceName;
    QString title;
    QString body;
    bool silent = false;

    bool operator==(const NewMailNotice &) const = default;
};

} // namespace ostrel
