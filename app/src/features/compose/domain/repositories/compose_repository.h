#pragma once

#include "features/compose/domain/entities/draft.h"

#include <QCoroTask>
#include <QString>

namespace ostrel {

// Sends drafts. Throws Failure.
class ComposeRepository
{
public:
    virtual ~ComposeRepository() = default;

    // Gives the new message's id (empty when the service gives none).
    virtual QCoro::Task<QString> send(Draft draft) = 0;
};

} // namespace ostrel
