#pragma once

#include "features/compose/domain/repositories/compose_repository.h"

#include <QJsonObject>
#include <QPointer>

namespace ostrel {

class EngineHttp;

// Sends drafts through the service's "/v1/send".
class ComposeRepositoryImpl : public ComposeRepository
{
public:
    explicit ComposeRepositoryImpl(EngineHttp *http);

    QCoro::Task<QString> send(Draft draft) override;

    // The request body: recipients, subject, text, attachments in Base64 and the reference to
    // the message replied to or forwarded.
    [[nodiscard]] static QJsonObject toJson(const Draft &draft);

private:
    QPointer<EngineHttp> m_http;
};

} // namespace ostrel
