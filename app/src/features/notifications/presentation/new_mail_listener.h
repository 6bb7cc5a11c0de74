#pragma once

#include "features/accounts/presentation/cubit/accounts_state.h"
#include "features/notifications/presentation/cubit/new_mail_cubit.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ostrel {

class AccountsCubit;
class Notifier;

// The signed-in part of new-mail notifications: it feeds the watcher the account as it
// changes, the mailbox open on screen and whether the user is looking at the window, and turns
// a tap on a notification into the window showing that mailbox.
class NewMailListener : public QObject
{
    Q_OBJECT
public:
    NewMailListener(Notifier &notifier, NewMailCubit::RepositoryFactory repositories,
                    std::function<void()> showWindow, AccountsCubit &accounts, QObject *parent = nullptr);
    ~NewMailListener() override;

    // For the screens below the listener.
    [[nodiscard]] NewMailCubit &cubit() { return *m_cubit; }
    // Whether the window counts as looked at: the application is the active one.
    [[nodiscard]] bool windowActive() const { return m_windowActive; }

private:
    void _onAccounts();
    void _onApplicationState(Qt::ApplicationState state);
    void _onTap(const QString &mailbox);
    void _synchronise();

    AccountsCubit &m_accounts;
    std::function<void()> m_showWindow;
    std::unique_ptr<NewMailCubit> m_cubit;
    AccountsState m_seen;
    bool m_windowActive;
};

} // namespace ostrel
