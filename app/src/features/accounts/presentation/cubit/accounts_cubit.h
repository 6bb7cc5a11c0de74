#pragma once

#include "core/async/cubit.h"
#include "features/accounts/presentation/cubit/accounts_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel {

class AccountsRepository;
class PreferencesRepository;

// The signed-in account: loads it once, decides which space and mailbox are open and carries
// out every change of the account. The service answers each change with the whole account,
// which is adopted as it arrives (the answer that arrives last wins).
class AccountsCubit : public Cubit<AccountsState>
{
    Q_OBJECT
public:
    AccountsCubit(AccountsRepository &accounts, PreferencesRepository &preferences,
                  const QString &signedInEmail, QObject *parent = nullptr);

    // Runs once; a second call does nothing.
    QCoro::Task<void> load();
    void selectSpace(const QString &id);
    void selectMailbox(const QString &email);

    // What must be asked before the open mailbox changes at the user's request (a message being
    // written would be lost with its screen). `mustAsk` answers at once; when it says yes, the
    // change waits for `ask` and happens only when that answers true.
    struct LeaveGuard
    {
        std::function<bool()> mustAsk;
        std::function<QCoro::Task<bool>()> ask;
    };
    void setLeaveGuard(LeaveGuard guard) { m_leaveGuard = std::move(guard); }

    // Each change completes with none on success and with the failure's text otherwise.
    QCoro::Task<std::optional<QString>> linkMailbox(QString email, QString password,
                                                    QString spaceId, QString provider);
    QCoro::Task<std::optional<QString>> unlinkMailbox(QString email);
    QCoro::Task<std::optional<QString>> moveMailbox(QString email, QString spaceId);
    QCoro::Task<std::optional<QString>> updateMailboxPassword(QString email, QString password);
    QCoro::Task<std::optional<QString>> createSpace(QString name, QString color, QString icon);
    QCoro::Task<std::optional<QString>> updateSpace(QString id, QString color, QString icon,
                                                    QString name);
    QCoro::Task<std::optional<QString>> deleteSpace(QString id);
    QCoro::Task<std::optional<QString>> setNotify(QString spaceId, NotifySettings settings);

private:
    // Adopts an account the service answered with; `open` is the mailbox to open, when the
    // change asks for one.
    void _apply(const OstrelAccount &account, const std::optional<QString> &open);
    QCoro::Task<std::optional<QString>> _change(QCoro::Task<OstrelAccount> action,
                                                std::optional<QString> open);
    void _remember(const QString &email);
    void _selectSpaceNow(const QString &id);
    void _selectMailboxNow(const QString &email);
    [[nodiscard]] bool _leavingMustAsk() const;
    QCoro::Task<void> _selectAfterAsking(QString id, bool space);

    AccountsRepository &m_accounts;
    PreferencesRepository &m_preferences;
    bool m_loadStarted = false;
    LeaveGuard m_leaveGuard;
};

} // namespace ostrel
