#pragma once

#include "features/accounts/domain/entities/ostrel_account.h"

#include <QCoroTask>
#include <QString>

namespace ostrel {

// Reads and changes the signed-in account. Every operation answers with the whole updated
// account and throws Failure when the service refuses or cannot be reached.
class AccountsRepository
{
public:
    virtual ~AccountsRepository() = default;

    virtual QCoro::Task<OstrelAccount> me() = 0;
    virtual QCoro::Task<OstrelAccount> createSpace(QString name, QString color, QString icon) = 0;
    virtual QCoro::Task<OstrelAccount> updateSpace(QString id, QString name, QString color,
                                                   QString icon) = 0;
    virtual QCoro::Task<OstrelAccount> setNotify(QString id, NotifySettings settings) = 0;
    virtual QCoro::Task<OstrelAccount> deleteSpace(QString id) = 0;
    virtual QCoro::Task<OstrelAccount> linkMailbox(QString email, QString password,
                                                   QString provider, QString spaceId) = 0;
    virtual QCoro::Task<OstrelAccount> updateMailboxPassword(QString email, QString password) = 0;
    virtual QCoro::Task<OstrelAccount> moveMailbox(QString email, QString spaceId) = 0;
    virtual QCoro::Task<OstrelAccount> unlinkMailbox(QString email) = 0;
};

} // namespace ostrel
