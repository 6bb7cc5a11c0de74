#pragma once

#include <QString>

namespace ostrel {

struct Address
{
    QString name;
    QString email;

    // The name when there is one, else the e-mail address.
    [[nodiscard]] QString display() const { return name.isEmpty() ? email : name; }

    bool operator==(const Address &) const = default;
};

} // namespace ostrel
