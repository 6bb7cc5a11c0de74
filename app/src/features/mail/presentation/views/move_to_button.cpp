/*
 * Opens a popup menu of target folders when the button is clicked and emits moveChosen with the
 * folder picked. The mailbox state is read at that moment, so the menu needs no updates of its
 * own. Moving the messages is left to whoever listens to the signal.
 */
#include "features/mail/presentation/views/move_to_button.h"

#include "core/views/popup_menu.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "features/mail/presentation/views/mail_actions.h"

namespace ostrel {

MoveToButton::MoveToButton(const MailboxScope &scope, QWidget *parent)
    : IconButton(actionIcon(MailAction::move), QStringLiteral("Mover para"), parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("action-move"));
    setAccessibleDescription(QStringLiteral("action-move"));
    connect(this, &QAbstractButton::clicked, this, &MoveToButton::_open);
}

PopupMenu *MoveToButton::menu() const
{
    return m_menu;
}

void MoveToButton::_open()
{
    // With no mailbox in the scope there is no state to take folders from, so the click does
    // nothing.
    if (!m_scope.mailbox)
        return;
    // A menu still open from an earlier click is closed first, because m_menu tracks one menu at a
    // time.
    if (m_menu)
        m_menu->close();
    const QList<Folder> targets = moveTargets(m_scope.mailbox->state());
    auto *menu = new PopupMenu(this);
    menu->setObjectName(QStringLiteral("move-menu"));
    menu->setAccessibleName(QStringLiteral("Mover para"));
    menu->setRowHeight(48);
    menu->addDisabled(QStringLiteral("Mover para:"));
    for (const Folder &folder : targets)
        menu->addEntry(folder.name, folder.label());
    // The folders are taken now: the list may change while the menu is open.
    connect(menu, &PopupMenu::chosen, this, [this, targets](const QString &name) {
        // The menu reports a folder name, which is looked up in the captured list to get the whole
        // Folder back.
        for (const Folder &folder : targets) {
            if (folder.name == name) {
                emit moveChosen(folder);
                return;
            }
        }
    });
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(0, height())));
}

} // namespace ostrel
