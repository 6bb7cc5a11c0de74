#pragma once

#include "features/accounts/domain/entities/ostrel_account.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ostrel {

// JSON form of the account. Absent or null optional members take their defaults; a missing
// required member ("id" of a space, "email" of a mailbox) or a member of another kind is a
// ProtocolError. The notification settings are decoded leniently: anything unusable falls back.
class AccountModels
{
public:
    AccountModels() = delete;

    [[nodiscard]] static OstrelAccount account(const QJsonObject &json);
    [[nodiscard]] static Space space(const QJsonObject &json);
    [[nodiscard]] static LinkedMailbox mailbox(const QJsonObject &json);
    [[nodiscard]] static NotifySettings notify(const QJsonValue &value);

    // Days, start and end are sent only for a schedule.
    [[nodiscard]] static QJsonObject notifyJson(const NotifySettings &settings);
    // Minutes after midnight as "HH:MM" (hours at least two digits).
    [[nodiscard]] static QString hhmm(int minutes);
    // "H:M" with two decimal integers to hours × 60 + minutes, without range check.
    [[nodiscard]] static std::optional<int> _minutes(const QString &text);
};

} // namespace ostrel
