#pragma once

#include <QObject>

namespace ostrel {

// Deleter for owning pointers to QObjects that may still be delivering a signal: the object goes
// from the event loop, never from inside its own emission.
struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace ostrel
