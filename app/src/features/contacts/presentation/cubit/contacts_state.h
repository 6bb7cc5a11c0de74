/*
 * One whole snapshot of the search: a running search keeps the earlier contacts, a failed one
 * empties them.
 */
#pragma once

#include "features/contacts/domain/entities/contact.h"

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

struct ContactsState
{
    QList<Contact> contacts;
    bool loading = false;
    std::optional<QString> error;

    bool operator==(const ContactsState &) const = default;
};

} // namespace ostrel
