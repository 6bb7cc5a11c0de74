/*
 * Supplies the fixed inbox tabs and tells whether a given tab is one of them, by looking its id up
 * in that same list.
 */
#include "features/mail/domain/entities/mail_category.h"

namespace ostrel {

const QList<MailCategory> &MailCategory::builtins()
{
    // The order counts: the mailbox cubit takes the first entry as its primary tab.
    static const QList<MailCategory> list = {
        MailCategory{QStringLiteral("primary"), QStringLiteral("Principal"), QStringLiteral("inbox")},
        MailCategory{QStringLiteral("promotions"), QStringLiteral("Promoções"),
                     QStringLiteral("local_offer")},
        MailCategory{QStringLiteral("social"), QStringLiteral("Social"), QStringLiteral("people")},
        MailCategory{QStringLiteral("updates"), QStringLiteral("Atualizações"), QStringLiteral("info")},
    };
    return list;
}

bool MailCategory::builtin() const
{
    // Only the id is compared, so a renamed or hidden "social" tab is still built in.
    for (const MailCategory &category : builtins()) {
        if (category.id == id)
            return true;
    }
    return false;
}

} // namespace ostrel
