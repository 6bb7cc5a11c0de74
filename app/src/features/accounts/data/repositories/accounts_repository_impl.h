#pragma once

#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/domain/repositories/accounts_repository.h"

namespace ostrel {

class AccountsRepositoryImpl : public AccountsRepository
{
public:
    explicit AccountsRepositoryImpl(AccountsRemoteDataSource remote);

    QCoro::Task<OstrelAccount> me() override;
    QCoro::Task<OstrelAccount> createSpace(QString name, QString color, QString icon) override;
    QCoro::Task<OstrelAccount> updateSpace(QString id, QString name, QString color,
                                           QString icon) override;
    QCoro::Task<OstrelAccount> setNotify(QString id, NotifySettings settings) override;
    QCoro::Task<OstrelAccount> deleteSpace(QString id) override;
    // The address is sent trimmed and lower-cased: it names the mailbox from now on.
    QCoro::Task<OstrelAccount> linkMailbox(QString email, QString password, QString provider,
                                           QString spaceId) override;
    // These name an existing mailbox, so its address is sent exactly as given.
    QCoro::Task<OstrelAccount> updateMailboxPassword(QString email, QString password) override;
    QCoro::Task<OstrelAccount> moveMailbox(QString email, QString spaceId) override;
    QCoro::Task<OstrelAccount> unlinkMailbox(QString email) override;

private:
    AccountsRemoteDataSource m_remote;
};

} // namespace ostrel
