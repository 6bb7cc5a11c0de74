#pragma once

#include "features/contacts/domain/repositories/contacts_repository.h"

#include <QJsonObject>

namespace ostrel {

class EngineHttp;

class ContactsRepositoryImpl : public ContactsRepository
{
public:
    explicit ContactsRepositoryImpl(EngineHttp &http);

    QCoro::Task<QList<Contact>> search(QString query, int limit = defaultLimit) override;

    // One contact object; the id is taken as text whatever its JSON kind.
    [[nodiscard]] static Contact contact(const QJsonObject &json);

private:
    EngineHttp &m_http;
};

} // namespace ostrel
