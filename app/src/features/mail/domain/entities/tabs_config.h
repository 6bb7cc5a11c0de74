/*
 * Groups the inbox tabs with the sender rules; equality also depends on the order within both
 * lists.
 */
#pragma once

#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/domain/entities/sender_rule.h"

#include <QList>

namespace ostrel {

struct TabsConfig
{
    QList<MailCategory> tabs;
    QList<SenderRule> rules;

    bool operator==(const TabsConfig &) const = default;
};

} // namespace ostrel
