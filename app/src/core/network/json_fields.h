#pragma once

#include "core/failure.h"

#include <QJsonObject>
#include <QJsonValue>

namespace ostrel {

// A member the service left out or sent as null.
[[nodiscard]] inline bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// A text member the answer cannot do without; `where` names the answer in the error.
[[nodiscard]] inline QString requiredText(const QJsonObject &json, const char *name, const char *where)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (!value.isString())
        throw ProtocolError(QStringLiteral("%1: \"%2\" must be text").arg(QLatin1String(where), QLatin1String(name)));
    return value.toString();
}

} // namespace ostrel
