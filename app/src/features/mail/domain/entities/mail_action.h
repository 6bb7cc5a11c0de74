#pragma once

#include <QList>
#include <QString>

namespace ostrel {

enum class MailAction { read, unread, flag, unflag, archive, trash, spam, move };

// Every action, in the order above.
[[nodiscard]] const QList<MailAction> &allMailActions();
// The name sent to the service as "action" and used in the action buttons' identifiers.
[[nodiscard]] QString wire(MailAction action);
// The user-visible name (tooltips).
[[nodiscard]] QString label(MailAction action);

} // namespace ostrel
