#pragma once

#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_action.h"

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

struct MailboxState;

// Archive, trash, spam and move take the rows out of the open list.
[[nodiscard]] bool isRemoving(MailAction action);

// The text reported after an action on `count` messages ("Mensagem arquivada", "3 mensagens
// arquivadas").
[[nodiscard]] QString done(MailAction action, qint64 count);

// The actions that take messages out of a folder, as it offers them: archive (not in the archive
// or all-mail folder), trash, spam (not in the junk folder).
[[nodiscard]] QList<MailAction> removeActionsFor(const std::optional<Folder> &folder);

// The folders messages can be moved to from the open one.
[[nodiscard]] QList<Folder> moveTargets(const MailboxState &state);

} // namespace ostrel
