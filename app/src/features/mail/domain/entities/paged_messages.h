#pragma once

#include "features/mail/domain/entities/category_count.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/message_summary.h"

#include <QList>
#include <QMap>
#include <QString>

namespace ostrel {

// One page of a message list.
struct PagedMessages
{
    qint64 total = 0; // messages in the whole list
    qint64 page = 1;  // first page is 1
    qint64 pageSize = 50;
    QList<MessageSummary> messages;
    QMap<QString, CategoryCount> categories; // by category id
    QList<MailCategory> tabs;

    bool operator==(const PagedMessages &) const = default;
};

} // namespace ostrel
