#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace ostrel {

// Query parameters in the order the caller states them (the service and the tests rely on
// the order, so this is a list and not a map).
using Query = QList<std::pair<QString, QString>>;

} // namespace ostrel
