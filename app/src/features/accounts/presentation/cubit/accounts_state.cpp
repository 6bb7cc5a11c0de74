/*
 * Derives what is open from the account and the chosen ids, looking the space up anew on each call
 * so that no copy of it can fall behind the account.
 */
#include "features/accounts/presentation/cubit/accounts_state.h"

namespace ostrel {

AccountsState AccountsState::initial(const QString &signedInEmail)
{
    AccountsState state;
    state.signedInEmail = signedInEmail;
    state.mailbox = signedInEmail;
    return state;
}

std::optional<Space> AccountsState::space() const
{
    if (!account || !spaceId)
        return std::nullopt;
    return account->space(*spaceId);
}

QList<LinkedMailbox> AccountsState::spaceMailboxes() const
{
    if (!account)
        return {LinkedMailbox{signedInEmail, true, QString()}};
    // With an account but no open space the list is empty: the signed-in address does not step in
    // here.
    const std::optional<Space> open = space();
    return open ? open->mailboxes : QList<LinkedMailbox>{};
}

std::optional<LinkedMailbox> preferredMailbox(const Space &space)
{
    for (const LinkedMailbox &mailbox : space.mailboxes) {
        if (mailbox.primary)
            return mailbox;
    }
    if (space.mailboxes.isEmpty())
        return std::nullopt;
    return space.mailboxes.first();
}

} // namespace ostrel
