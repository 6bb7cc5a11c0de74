/*
 * Carries out account operations by sending a request through the remote data source and decoding
 * the answer into a full OstrelAccount. Each method is a coroutine with the same shape: prepare
 * the arguments or body, await the JSON, decode it. Nothing is cached, so the caller has to
 * replace its old account with the returned one. Errors from the request or from decoding pass
 * through the task to whoever awaits it.
 */
#include "features/accounts/data/repositories/accounts_repository_impl.h"

#include "features/accounts/data/models/account_models.h"

namespace ostrel {

AccountsRepositoryImpl::AccountsRepositoryImpl(AccountsRemoteDataSource remote)
    : m_remote(remote)
{
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::me()
{
    co_return AccountModels::account(co_await m_remote.me());
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::createSpace(QString name, QString color, QString icon)
{
    // Only the name is trimmed; a name of nothing but spaces is sent as an empty string.
    co_return AccountModels::account(co_await m_remote.createSpace(name.trimmed(), color, icon));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::updateSpace(QString id, QString name,
                                                               QString color, QString icon)
{
    // All three members are sent together, so the caller must supply the current value of those it
    // does not mean to change.
    QJsonObject body{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("color"), color},
                     {QStringLiteral("icon"), icon}};
    co_return AccountModels::account(co_await m_remote.updateSpace(id, body));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::setNotify(QString id, NotifySettings settings)
{
    // Uses the same endpoint as updateSpace, but with "notify" as the sole member, so name, colour
    // and icon are not part of the request.
    QJsonObject body{{QStringLiteral("notify"), AccountModels::notifyJson(settings)}};
    co_return AccountModels::account(co_await m_remote.updateSpace(id, body));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::deleteSpace(QString id)
{
    co_return AccountModels::account(co_await m_remote.deleteSpace(id));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::linkMailbox(QString email, QString password,
                                                               QString provider, QString spaceId)
{
    co_return AccountModels::account(
        co_await m_remote.link(email.trimmed().toLower(), password, provider, spaceId));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::updateMailboxPassword(QString email, QString password)
{
    QJsonObject body{{QStringLiteral("password"), password}};
    co_return AccountModels::account(co_await m_remote.updateMailbox(email, body));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::moveMailbox(QString email, QString spaceId)
{
    // The key must match the "space_id" used when linking.
    QJsonObject body{{QStringLiteral("space_id"), spaceId}};
    co_return AccountModels::account(co_await m_remote.updateMailbox(email, body));
}

QCoro::Task<OstrelAccount> AccountsRepositoryImpl::unlinkMailbox(QString email)
{
    co_return AccountModels::account(co_await m_remote.unlink(email));
}

} // namespace ostrel
