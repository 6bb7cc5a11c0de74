#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace ostrel {

class EngineHttp;

// The account endpoints, one operation per request. Every answer is the whole updated account
// as JSON. Identifiers placed in a path are encoded as one segment.
class AccountsRemoteDataSource
{
public:
    explicit AccountsRemoteDataSource(EngineHttp &http);

    QCoro::Task<QJsonObject> me();
    QCoro::Task<QJsonObject> createSpace(QString name, QString color, QString icon);
    // `body` is either the name, colour and icon or the notification settings.
    QCoro::Task<QJsonObject> updateSpace(QString id, QJsonObject body);
    QCoro::Task<QJsonObject> deleteSpace(QString id);
    QCoro::Task<QJsonObject> link(QString email, QString password, QString provider, QString spaceId);
    // `body` is either the new password or the new space.
    QCoro::Task<QJsonObject> updateMailbox(QString email, QJsonObject body);
    QCoro::Task<QJsonObject> unlink(QString email);

private:
    EngineHttp &m_http;
};

} // namespace ostrel
