/*
 * Fixed rules that sort mail actions, word their results in Portuguese and list what a folder
 * offers. Each function works from its arguments alone and keeps no state.
 */
#include "features/mail/presentation/mail_action_rules.h"

#include "features/mail/presentation/cubit/mailbox_state.h"

namespace ostrel {

bool isRemoving(MailAction action)
{
    switch (action) {
    case MailAction::archive:
    case MailAction::trash:
    case MailAction::spam:
    case MailAction::move:
        return true;
    case MailAction::read:
    case MailAction::unread:
    case MailAction::flag:
    case MailAction::unflag:
        return false;
    }
    // A value with no case above counts as not removing.
    return false;
}

QString done(MailAction action, qint64 count)
{
    // Only exactly 1 is singular, so 0 reads "0 mensagens". Archiving 3 joins "3 mensagens", "
    // arquivada" and "s".
    const bool one = count == 1;
    const QString base = one ? QStringLiteral("Mensagem") : QString::number(count) + QStringLiteral(" mensagens");
    const QString s = one ? QString() : QStringLiteral("s");
    switch (action) {
    case MailAction::read:
        return base + QStringLiteral(" marcada") + s + QStringLiteral(" como lida") + s;
    case MailAction::unread:
        return base + QStringLiteral(" marcada") + s + QStringLiteral(" como não lida") + s;
    // The star texts agree with nothing, so they take no plural ending.
    case MailAction::flag:
        return base + QStringLiteral(" com estrela");
    case MailAction::unflag:
        return base + QStringLiteral(" sem estrela");
    case MailAction::archive:
        return base + QStringLiteral(" arquivada") + s;
    case MailAction::trash:
        return base + QStringLiteral(" excluída") + s;
    case MailAction::spam:
        return base + QStringLiteral(" movida") + s + QStringLiteral(" para o Spam");
    case MailAction::move:
        return base + QStringLiteral(" movida") + s;
    }
    return base;
}

QList<MailAction> removeActionsFor(const std::optional<Folder> &folder)
{
    QList<MailAction> actions;
    // With no folder nothing is ruled out and all three actions come back. In the archive folder
    // the list is trash, then spam.
    if (!folder || (folder->role != FolderRole::archive && folder->role != FolderRole::all))
        actions.append(MailAction::archive);
    actions.append(MailAction::trash);
    if (!folder || folder->role != FolderRole::junk)
        actions.append(MailAction::spam);
    return actions;
}

QList<Folder> moveTargets(const MailboxState &state)
{
    QList<Folder> targets;
    for (const Folder &folder : state.folders) {
        // The open folder is matched by name; with none open, no folder is skipped here.
        if (state.current && folder.name == state.current->name)
            continue;
        // Folders with these roles are never targets. The rest keep the order of the state's list.
        switch (folder.role) {
        case FolderRole::all:
        case FolderRole::important:
        case FolderRole::flagged:
        case FolderRole::drafts:
        case FolderRole::sent:
            continue;
        default:
            targets.append(folder);
        }
    }
    return targets;
}

} // namespace ostrel
