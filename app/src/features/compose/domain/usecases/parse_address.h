#pragma once

#include "features/mail/domain/entities/address.h"

#include <QString>

#include <optional>

namespace ostrel {

// What the user typed as an address: "Name <a@b.c>", "\"Name\" <a@b.c>", "<a@b.c>" or
// "a@b.c". Gives none when there is no valid address in it. Letters are kept as typed.
[[nodiscard]] std::optional<Address> parseAddress(const QString &text);

} // namespace ostrel
