#pragma once

#include "features/accounts/domain/entities/ostrel_account.h"

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// The signed-in account and which of its spaces and mailboxes is open.
struct AccountsState
{
    QString signedInEmail; // fixed at creation
    std::optional<OstrelAccount> account; // none until the first load succeeds
    std::optional<QString> spaceId;
    // None means that the open space has no mailbox to show.
    std::optional<QString> mailbox;
    bool ready = false;        // the first load has ended, well or not
    bool unauthorized = false; // the service no longer accepts the sign-in

    [[nodiscard]] static AccountsState initial(const QString &signedInEmail);

    // The open space, when the account has one with `spaceId`.
    [[nodiscard]] std::optional<Space> space() const;
    // The addresses the user may send from: the open space's mailboxes, or the signed-in
    // address alone while there is no account.
    [[nodiscard]] QList<LinkedMailbox> spaceMailboxes() const;

    bool operator==(const AccountsState &) const = default;
};

// The mailbox a space opens on: its first primary mailbox, else its first one.
[[nodiscard]] std::optional<LinkedMailbox> preferredMailbox(const Space &space);

} // namespace ostrel
