/*
 * Connects the new-mail cubit to the rest of the program. Account changes reach it through
 * watch(), while the open mailbox and the window state go through _synchronise() to setActive().
 * In the other direction, a tap on a notification shows the window and selects the mailbox. m_seen
 * holds the last accounts state handled, so that unrelated changes are ignored.
 */
#include "features/notifications/presentation/new_mail_listener.h"

#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/notifications/domain/notifier.h"

#include <QGuiApplication>

namespace ostrel {

NewMailListener::NewMailListener(Notifier &notifier, NewMailCubit::RepositoryFactory repositories,
                                 std::function<void()> showWindow, AccountsCubit &accounts,
                                 QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_showWindow(std::move(showWindow))
    , m_cubit(std::make_unique<NewMailCubit>(notifier, std::move(repositories)))
    , m_seen(accounts.state())
    // The real state rather than "active": a program started hidden at login is not looked at.
    , m_windowActive(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &NewMailListener::_onApplicationState);
    connect(&notifier.taps(), &NotifierTaps::tapped, this, &NewMailListener::_onTap);
    connect(&m_accounts, &CubitBase::changed, this, &NewMailListener::_onAccounts);
    // The connections report later changes only, so the state that already exists is passed on by
    // hand.
    if (m_seen.account)
        m_cubit->watch(*m_seen.account);
    _synchronise();
}

NewMailListener::~NewMailListener()
{
    m_cubit->close();
}

void NewMailListener::_onAccounts()
{
    const AccountsState &next = m_accounts.state();
    // Compared before m_seen is overwritten; afterwards both would look unchanged.
    const bool accountChanged = next.account != m_seen.account;
    const bool mailboxChanged = next.mailbox != m_seen.mailbox;
    m_seen = next;
    if (!accountChanged && !mailboxChanged)
        return;
    if (next.account)
        m_cubit->watch(*next.account);
    _synchronise();
}

void NewMailListener::_onApplicationState(Qt::ApplicationState state)
{
    m_windowActive = state == Qt::ApplicationActive;
    _synchronise();
}

void NewMailListener::_onTap(const QString &mailbox)
{
    // The window is visible before the selection changes.
    if (m_showWindow)
        m_showWindow();
    // A notice can outlive its mailbox (unlinked since): then the window only shows.
    const std::optional<OstrelAccount> &account = m_accounts.state().account;
    // spaceOf is asked about the current account, not the one known when the notice was raised.
    if (account && account->spaceOf(mailbox))
        m_accounts.selectMailbox(mailbox);
}

void NewMailListener::_synchronise()
{
    // setActive replaces both values at once, so a change of either one sends the pair.
    m_cubit->setActive(m_accounts.state().mailbox, m_windowActive);
}

} // namespace ostrel
