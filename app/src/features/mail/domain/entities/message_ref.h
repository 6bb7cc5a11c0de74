#pragma once

#include <QString>

namespace ostrel {

// Names a received message, e.g. the one a reply or forward refers to.
struct MessageRef
{
    QString folder;
    qint64 uid = 0;

    bool operator==(const MessageRef &) const = default;
};

} // namespace ostrel
