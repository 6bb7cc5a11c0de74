/*
 * Maps each account operation to one HTTP request under /v1/me and returns the JSON answer
 * undecoded. Spaces and mailboxes each have a collection path for creating and an item path, built
 * by the two helpers, for changing and deleting. The methods are not coroutines themselves: they
 * build path and body, then hand back the task that EngineHttp returns. The only state is a
 * reference to that client, so copies of this object share it and it must outlive them.
 */
#include "features/accounts/data/datasources/accounts_remote_data_source.h"

#include "core/network/engine_http.h"

namespace ostrel {

namespace {

QString spacePath(const QString &id)
{
    // Without the encoding, a slash inside an identifier would address another path.
    return QStringLiteral("/v1/me/spaces/") + EngineHttp::segment(id);
}

QString mailboxPath(const QString &email)
{
    return QStringLiteral("/v1/me/mailboxes/") + EngineHttp::segment(email);
}

} // namespace

AccountsRemoteDataSource::AccountsRemoteDataSource(EngineHttp &http)
    : m_http(http)
{
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::me()
{
    return m_http.getJson(QStringLiteral("/v1/me"));
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::createSpace(QString name, QString color, QString icon)
{
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("color"), color},
                     {QStringLiteral("icon"), icon}};
    return m_http.postJson(QStringLiteral("/v1/me/spaces"), body);
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::updateSpace(QString id, QJsonObject body)
{
    // The body goes out as the caller built it, so the caller decides which members the PATCH
    // carries.
    return m_http.patchJson(spacePath(id), std::move(body));
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::deleteSpace(QString id)
{
    return m_http.deleteJson(spacePath(id));
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::link(QString email, QString password,
                                                        QString provider, QString spaceId)
{
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password},
                     {QStringLiteral("space_id"), spaceId}, {QStringLiteral("provider"), provider}};
    // Linking posts to the collection, because the address travels in the body here and not in the
    // path.
    return m_http.postJson(QStringLiteral("/v1/me/mailboxes"), body);
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::updateMailbox(QString email, QJsonObject body)
{
    return m_http.patchJson(mailboxPath(email), std::move(body));
}

QCoro::Task<QJsonObject> AccountsRemoteDataSource::unlink(QString email)
{
    return m_http.deleteJson(mailboxPath(email));
}

} // namespace ostrel
