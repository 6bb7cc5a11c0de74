#pragma once

#include "core/views/icons.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>

#include <optional>

class QWidget;

namespace ostrel {

// The icon of an action wherever it is offered (toolbar, rows, message view). `style`, when
// given, receives the style to draw it in (the filled star for unflag).
[[nodiscard]] IconKind actionIcon(MailAction action, IconStyle *style = nullptr);

// The star of a flagged message keeps the same amber in both appearances, as mail clients do.
[[nodiscard]] QColor starColor();

// Runs an action on the given messages, or without `uids` on the checked ones (the whole list
// when every message is checked). Deleting from the trash deletes for good, so it asks first
// (a dialog over `context`). The result goes to the scope's snack bar host: `done` (with the
// target folder for a move) or the failure's message.
QCoro::Task<void> runAction(QPointer<QWidget> context, MailboxScope scope, MailAction action,
                            std::optional<Folder> to = std::nullopt,
                            std::optional<QList<qint64>> uids = std::nullopt);

// The "Excluir para sempre?" question; true only when the user chose "Excluir".
QCoro::Task<bool> confirmDeleteForever(QPointer<QWidget> context, qint64 count);

} // namespace ostrel
