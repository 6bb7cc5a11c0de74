/*
 * Turns mail actions into the words used for them: one fixed list of all actions, a name for the
 * service and a text for the user. The three functions share no state but must be extended
 * together when an action is added.
 */
#include "features/mail/domain/entities/mail_action.h"

namespace ostrel {

const QList<MailAction> &allMailActions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<MailAction> list = {MailAction::read,    MailAction::unread, MailAction::flag,
                                           MailAction::unflag,  MailAction::archive, MailAction::trash,
                                           MailAction::spam,    MailAction::move};
    return list;
}

QString wire(MailAction action)
{
    // There is no default case, which lets the compiler warn when a new action has no name here.
    switch (action) {
    case MailAction::read:
        return QStringLiteral("read");
    case MailAction::unread:
        return QStringLiteral("unread");
    case MailAction::flag:
        return QStringLiteral("flag");
    case MailAction::unflag:
        return QStringLiteral("unflag");
    case MailAction::archive:
        return QStringLiteral("archive");
    case MailAction::trash:
        return QStringLiteral("trash");
    case MailAction::spam:
        return QStringLiteral("spam");
    case MailAction::move:
        return QStringLiteral("move");
    }
    // Reached only by a value outside the enum; the result is then a null string.
    return {};
}

QString label(MailAction action)
{
    switch (action) {
    case MailAction::read:
        return QStringLiteral("Marcar como lida");
    case MailAction::unread:
        return QStringLiteral("Marcar como não lida");
    case MailAction::flag:
        return QStringLiteral("Dar estrela");
    case MailAction::unflag:
        return QStringLiteral("Tirar estrela");
    case MailAction::archive:
        return QStringLiteral("Arquivar");
    case MailAction::trash:
        return QStringLiteral("Excluir");
    case MailAction::spam:
        return QStringLiteral("Denunciar spam");
    case MailAction::move:
        return QStringLiteral("Mover para");
    }
    return {};
}

} // namespace ostrel
