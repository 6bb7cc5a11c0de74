#pragma once

#include "features/contacts/domain/entities/contact.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace ostrel {

class ContactsRepository
{
public:
    static constexpr int defaultLimit = 20;

    virtual ~ContactsRepository() = default;

    // Contacts matching `query` (which may be empty). Throws Failure.
    virtual QCoro::Task<QList<Contact>> search(QString query, int limit = defaultLimit) = 0;
};

} // namespace ostrel
