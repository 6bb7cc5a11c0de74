/*
 * Looks up spaces by id or by mailbox address with linear, case-sensitive searches.
 */
#include "features/accounts/domain/entities/ostrel_account.h"

namespace ostrel {

std::optional<Space> OstrelAccount::space(const QString &id) const
{
    for (const Space &candidate : spaces) {
        // The result is a copy, so changing it does not alter the account.
        if (candidate.id == id)
            return candidate;
    }
    return std::nullopt;
}

std::optional<Space> OstrelAccount::spaceOf(const QString &address) const
{
    for (const Space &candidate : spaces) {
        for (const LinkedMailbox &mailbox : candidate.mailboxes) {
            if (mailbox.email == address)
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace ostrel
