#pragma once

#include "features/accounts/domain/entities/space.h"

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// The signed-in account: its address and its spaces, in service order.
struct OstrelAccount
{
    QString email;
    QList<Space> spaces;

    // The first space with this id.
    [[nodiscard]] std::optional<Space> space(const QString &id) const;
    // The first space holding a mailbox with exactly this address.
    [[nodiscard]] std::optional<Space> spaceOf(const QString &email) const;

    bool operator==(const OstrelAccount &) const = default;
};

} // namespace ostrel
