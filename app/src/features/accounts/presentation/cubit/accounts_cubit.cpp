/*
 * Keeps track of the open space and mailbox and holds them in line with the account the service
 * reports. load picks the first selection, the select methods change it, at once or after the
 * leave guard agrees, and edits go through _change, which awaits the request and passes the new
 * account to _apply. Changes are made on a copy of the state and then published whole. Coroutines
 * take a guard before their first await and test it afterwards, because the cubit may be gone when
 * they resume.
 */
#include "features/accounts/presentation/cubit/accounts_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/failure.h"
#include "features/accounts/domain/repositories/accounts_repository.h"
#include "features/preferences/domain/preferences_repository.h"

namespace ostrel {

AccountsCubit::AccountsCubit(AccountsRepository &accounts, PreferencesRepository &preferences,
                             const QString &signedInEmail, QObject *parent)
    : Cubit<AccountsState>(AccountsState::initial(signedInEmail), parent)
    , m_accounts(accounts)
    , m_preferences(preferences)
{
}

QCoro::Task<void> AccountsCubit::load()
{
    if (m_loadStarted)
        co_return;
    // Set before the first await, so a second call returns at once even while the first is
    // waiting. A failed load does not reset it.
    m_loadStarted = true;
    auto guard = guardOf(this);
    OstrelAccount account;
    try {
        account = co_await m_accounts.me();
    } catch (const Failure &failure) {
        if (!guard)
            co_return;
        AccountsState next = state();
        // Ready is set on failure too: it says that loading has ended, not that an account is
        // present.
        next.ready = true;
        next.unauthorized = failure.unauthorized();
        publish(std::move(next));
        co_return;
    }
    if (!guard)
        co_return;
    const std::optional<QString> last = co_await m_preferences.lastMailbox();
    if (!guard)
        co_return;

    // A mailbox chosen while the account was loading (a tapped notification) is the user's
    // latest word and goes before the stored one.
    const AccountsState &now = state();
    std::optional<QString> candidate = last;
    // The signed-in address does not count as a choice, so the stored mailbox still wins over it.
    if (now.mailbox && *now.mailbox != now.signedInEmail)
        candidate = now.mailbox;
    QString open = now.signedInEmail;
    // A candidate that no space holds any more, such as a stored mailbox since unlinked, is
    // dropped in favour of the signed-in address.
    if (candidate && account.spaceOf(*candidate))
        open = *candidate;
    std::optional<Space> space = account.spaceOf(open);
    // If no space holds the signed-in address either, the first space is shown while the mailbox
    // stays that address.
    if (!space && !account.spaces.isEmpty())
        space = account.spaces.first();

    AccountsState next = now;
    next.account = account;
    next.spaceId = space ? std::optional<QString>(space->id) : std::nullopt;
    next.mailbox = open;
    next.ready = true;
    publish(std::move(next));
}

// Both callbacks must be set before mustAsk is called; with either one missing, selections go
// ahead without a question.
bool AccountsCubit::_leavingMustAsk() const
{
    return m_leaveGuard.mustAsk && m_leaveGuard.ask && m_leaveGuard.mustAsk();
}

// Takes the id by value, since the caller's reference may be dead once the answer comes.
QCoro::Task<void> AccountsCubit::_selectAfterAsking(QString id, bool space)
{
    auto guard = guardOf(this);
    // A copy keeps the callable alive while its coroutine runs, even if the leave guard is
    // replaced meanwhile.
    const std::function<QCoro::Task<bool>()> ask = m_leaveGuard.ask;
    const bool leave = co_await ask();
    if (!guard || !leave)
        co_return;
    if (space)
        _selectSpaceNow(id);
    else
        _selectMailboxNow(id);
}

void AccountsCubit::selectMailbox(const QString &email)
{
    // Tested before the guard, so picking the mailbox already open asks nothing.
    if (isClosed() || state().mailbox == email)
        return;
    if (_leavingMustAsk()) {
        detach(_selectAfterAsking(email, false), "AccountsCubit.selectMailbox");
        return;
    }
    _selectMailboxNow(email);
}

void AccountsCubit::_selectMailboxNow(const QString &email)
{
    // Repeated from selectMailbox because the state may have changed while the question was open.
    if (isClosed() || state().mailbox == email)
        return;
    AccountsState next = state();
    // Without an account, or with an address no space holds, the space stays as it is and the
    // mailbox is still set. That is how a choice made during loading reaches load.
    if (next.account) {
        if (const std::optional<Space> holder = next.account->spaceOf(email))
            next.spaceId = holder->id;
    }
    next.mailbox = email;
    publish(std::move(next));
    _remember(email);
}

void AccountsCubit::selectSpace(const QString &id)
{
    if (isClosed() || !state().account)
        return;
    const std::optional<Space> space = state().account->space(id);
    // An unknown id is ignored, and so is the space already open, which keeps the mailbox chosen
    // in it.
    if (!space || state().spaceId == id)
        return;
    if (_leavingMustAsk()) {
        detach(_selectAfterAsking(id, true), "AccountsCubit.selectSpace");
        return;
    }
    _selectSpaceNow(id);
}

void AccountsCubit::_selectSpaceNow(const QString &id)
{
    if (isClosed() || !state().account)
        return;
    const std::optional<Space> space = state().account->space(id);
    if (!space || state().spaceId == id)
        return;
    const std::optional<LinkedMailbox> preferred = preferredMailbox(*space);
    AccountsState next = state();
    next.spaceId = id;
    // A space without a preferred mailbox leaves none open, and the remembered mailbox is then not
    // overwritten.
    next.mailbox = preferred ? std::optional<QString>(preferred->email) : std::nullopt;
    publish(std::move(next));
    if (preferred)
        _remember(preferred->email);
}

QCoro::Task<std::optional<QString>> AccountsCubit::linkMailbox(QString email, QString password,
                                                               QString spaceId, QString provider)
{
    // Must match the form the repository sends, because spaceOf compares exactly and would not
    // find the address as typed.
    const QString open = email.trimmed().toLower();
    // Provider and space id swap places here. Both are strings, so the compiler would not catch a
    // mix-up.
    return _change(m_accounts.linkMailbox(email, password, provider, spaceId), open);
}

QCoro::Task<std::optional<QString>> AccountsCubit::unlinkMailbox(QString email)
{
    return _change(m_accounts.unlinkMailbox(email), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::moveMailbox(QString email, QString spaceId)
{
    return _change(m_accounts.moveMailbox(email, spaceId), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::updateMailboxPassword(QString email,
                                                                         QString password)
{
    return _change(m_accounts.updateMailboxPassword(email, password), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::createSpace(QString name, QString color,
                                                               QString icon)
{
    return _change(m_accounts.createSpace(name, color, icon), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::updateSpace(QString id, QString color,
                                                               QString icon, QString name)
{
    // The name moves from last to second place in this call; again all arguments are strings.
    return _change(m_accounts.updateSpace(id, name, color, icon), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::deleteSpace(QString id)
{
    return _change(m_accounts.deleteSpace(id), std::nullopt);
}

QCoro::Task<std::optional<QString>> AccountsCubit::setNotify(QString spaceId,
                                                             NotifySettings settings)
{
    return _change(m_accounts.setNotify(spaceId, settings), std::nullopt);
}

// Common path of all edits. The result is empty on success and the failure's message otherwise.
// `open` names a mailbox to switch to afterwards; none keeps the current one where possible.
QCoro::Task<std::optional<QString>> AccountsCubit::_change(QCoro::Task<OstrelAccount> action,
                                                           std::optional<QString> open)
{
    auto guard = guardOf(this);
    try {
        const OstrelAccount account = co_await std::move(action);
        if (!guard)
            co_return std::nullopt;
        // The account changed either way; the mailbox it would open waits for the user's word
        // when leaving the open one must be asked about (a message being written).
        if (open && account.spaceOf(*open) && state().mailbox != open && _leavingMustAsk()) {
            // Applied without the new mailbox, so the list is up to date at once while the open
            // message stays. The edit reports success without waiting for the answer.
            _apply(account, std::nullopt);
            detach(_selectAfterAsking(*open, false), "AccountsCubit.openLinked");
            co_return std::nullopt;
        }
        _apply(account, open);
        co_return std::nullopt;
    } catch (const Failure &failure) {
        // The message is returned even when the cubit is gone; only the state change needs it
        // alive.
        if (failure.unauthorized() && guard) {
            AccountsState next = state();
            next.unauthorized = true;
            publish(std::move(next));
        }
        co_return failure.message();
    }
}

// Fits the selection to a new account. If the open mailbox was unlinked, its space stays and the
// preferred mailbox there opens; if the open space was deleted, the first space takes over. A
// mailbox moved elsewhere stays open and the space follows it.
void AccountsCubit::_apply(const OstrelAccount &account, const std::optional<QString> &open)
{
    const AccountsState &now = state();
    std::optional<QString> mailbox = open ? open : now.mailbox;
    if (mailbox && !account.spaceOf(*mailbox))
        mailbox.reset();
    std::optional<QString> id = now.spaceId;
    // Dereferencing is valid because a mailbox that no space holds was reset just above.
    if (mailbox)
        id = account.spaceOf(*mailbox)->id;
    // Reached with no valid id when the space is gone or none was chosen. An account without
    // spaces ends with neither space nor mailbox.
    if (!id || !account.space(*id)) {
        id = account.spaces.isEmpty() ? std::nullopt
                                      : std::optional<QString>(account.spaces.first().id);
    }
    if (!mailbox && id) {
        if (const std::optional<LinkedMailbox> preferred = preferredMailbox(*account.space(*id)))
            mailbox = preferred->email;
    }
    // Worked out before publishing, while `now` still describes the previous state. Ending with no
    // mailbox does not count as a move, so the remembered one is kept.
    const bool moved = mailbox && mailbox != now.mailbox;

    AccountsState next = now;
    next.account = account;
    next.spaceId = id;
    next.mailbox = mailbox;
    publish(std::move(next));
    if (moved)
        _remember(*mailbox);
}

void AccountsCubit::_remember(const QString &email)
{
    // The store never fails; nobody waits for it.
    detach(m_preferences.setLastMailbox(email), "AccountsCubit.setLastMailbox");
}

} // namespace ostrel
