/*
 * Works out the name a folder is shown under: a fixed text for a known role, or else its path with
 * the usual prefixes cut off.
 */
#include "features/mail/domain/entities/folder.h"

namespace ostrel {

QString Folder::_shortName(const QString &name)
{
    // The order matters, as the second check sees what the first left: "[Gmail]/INBOX.Work"
    // becomes "INBOX.Work" and then "Work". Each prefix is cut at most once and with regard to
    // case.
    QString rest = name;
    if (rest.startsWith(QLatin1String("[Gmail]/")))
        rest = rest.mid(8);
    if (rest.startsWith(QLatin1String("INBOX.")) || rest.startsWith(QLatin1String("INBOX/")))
        rest = rest.mid(6);
    return rest;
}

QString Folder::label() const
{
    switch (role) {
    case FolderRole::inbox:
        return QStringLiteral("Entrada");
    case FolderRole::sent:
        return QStringLiteral("Enviados");
    case FolderRole::drafts:
        return QStringLiteral("Rascunhos");
    case FolderRole::junk:
        return QStringLiteral("Spam");
    case FolderRole::trash:
        return QStringLiteral("Lixeira");
    case FolderRole::archive:
        return QStringLiteral("Arquivo");
    case FolderRole::flagged:
        return QStringLiteral("Com estrela");
    case FolderRole::all:
        return QStringLiteral("Todos os e-mails");
    case FolderRole::important:
        return QStringLiteral("Importante");
    // Leaves the switch so that the folder's own name is used.
    case FolderRole::other:
        break;
    }
    return _shortName(name);
}

} // namespace ostrel
