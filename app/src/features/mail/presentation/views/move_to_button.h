#pragma once

#include "core/views/icon_button.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>

namespace ostrel {

class PopupMenu;

// The toolbar's "Mover para" button: a menu of the folders the checked messages can go to.
class MoveToButton : public IconButton
{
    Q_OBJECT
public:
    explicit MoveToButton(const MailboxScope &scope, QWidget *parent = nullptr);

    // The menu while it is open.
    [[nodiscard]] PopupMenu *menu() const;

signals:
    void moveChosen(const Folder &folder);

private:
    void _open();

    MailboxScope m_scope;
    QPointer<PopupMenu> m_menu;
};

} // namespace ostrel
