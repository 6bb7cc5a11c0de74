#pragma once

#include "features/accounts/domain/entities/linked_mailbox.h"
#include "features/accounts/domain/entities/notify_settings.h"

#include <QList>
#include <QString>

namespace ostrel {

// A named group of mailboxes with its own colour, icon and notification rules.
struct Space
{
    static inline const QString defaultColor = QStringLiteral("#E0A526");
    static inline const QString defaultIcon = QStringLiteral("folder");

    QString id;
    QString name;
    QString color = defaultColor; // "#RRGGBB"
    QString icon = defaultIcon;
    QList<LinkedMailbox> mailboxes; // in service order
    NotifySettings notify;

    bool operator==(const Space &) const = default;
};

} // namespace ostrel
