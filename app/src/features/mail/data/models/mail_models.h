#pragma once

#include "features/mail/domain/entities/address.h"
#include "features/mail/domain/entities/attachment.h"
#include "features/mail/domain/entities/category_count.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/message.h"
#include "features/mail/domain/entities/message_summary.h"
#include "features/mail/domain/entities/paged_messages.h"
#include "features/mail/domain/entities/sender_rule.h"
#include "features/mail/domain/entities/tabs_config.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ostrel {

// The service's mail JSON to entities and back. Absent (or null) members take their defaults;
// a required member that is missing, or any member of the wrong kind, throws ProtocolError.
class MailModels
{
public:
    [[nodiscard]] static Folder folder(const QJsonValue &json);
    // Only the exact lower-case role names count; any other text is `other`.
    [[nodiscard]] static FolderRole role(const QString &text);
    [[nodiscard]] static MessageSummary summary(const QJsonValue &json);
    [[nodiscard]] static Message message(const QJsonValue &json);
    [[nodiscard]] static Attachment attachment(const QJsonValue &json);
    [[nodiscard]] static Address address(const QJsonValue &json);
    // Absent or null gives an empty list; otherwise a list of objects.
    [[nodiscard]] static QList<Address> addresses(const QJsonValue &json);
    // A text or absent; an unparsable text gives no date. The result is in local time.
    [[nodiscard]] static std::optional<QDateTime> date(const QJsonValue &json);
    [[nodiscard]] static PagedMessages page(const QJsonValue &json);
    // Entries whose value is not an object are skipped.
    [[nodiscard]] static QMap<QString, CategoryCount> categories(const QJsonValue &json);
    // Elements that are not objects are skipped.
    [[nodiscard]] static QList<MailCategory> tabs(const QJsonValue &json);
    [[nodiscard]] static MailCategory category(const QJsonValue &json);
    [[nodiscard]] static SenderRule rule(const QJsonValue &json);
    [[nodiscard]] static TabsConfig tabsConfig(const QJsonValue &json);

    // An integer member: any number truncated toward zero, absent or null gives the fallback.
    [[nodiscard]] static qint64 integer(const QJsonObject &object, const QString &key,
                                        qint64 fallback = 0);

    [[nodiscard]] static QJsonObject tabJson(const MailCategory &category);

    // ISO 8601: a date, optionally a time after "T" or a space (seconds and their fraction
    // optional), optionally "Z" or a numeric offset. With a zone the instant is converted to
    // local time; without one the value already is local time.
    [[nodiscard]] static std::optional<QDateTime> parseDate(const QString &text);
};

} // namespace ostrel
