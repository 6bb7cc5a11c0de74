/*
 * Supplies the state that mail navigation views read, with every repository replaced by an
 * in-memory fake that a test can fill and inspect. A test calls startMailbox, then loadAccount if
 * it needs accounts, and builds its view from scope(). The scope carries raw pointers into the
 * fixture, so the fixture must outlive the view, and a holder created after scope() was called is
 * not in that scope.
 */
#pragma once

#include "app/features/accounts/presentation/fakes_accounts.h"
#include "app/features/auth/presentation/scripted_auth_repository.h"
#include "app/features/mail/presentation/fake_mail_repository.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_scope.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QWidget>

#include <memory>

namespace ostrel::test {

// The total is set equal to the unseen count, so a folder made with 3 unseen also reports 3
// messages in all.
inline Folder makeFolder(const QString &name, FolderRole role, qint64 unseen = 0)
{
    Folder folder;
    folder.name = name;
    folder.role = role;
    folder.unseen = unseen;
    folder.total = unseen;
    return folder;
}

inline LinkedMailbox mailboxOf(const QString &email, bool primary = false, const QString &provider = {})
{
    return LinkedMailbox{email, primary, provider};
}

inline Space makeSpace(const QString &id, const QString &name, const QString &color, const QString &icon,
                       QList<LinkedMailbox> mailboxes)
{
    Space space;
    space.id = id;
    space.name = name;
    space.color = color;
    space.icon = icon;
    space.mailboxes = std::move(mailboxes);
    return space;
}

// Deletes the widgets that views retired with deleteLater.
inline void drainDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The holders a mailbox screen hands to its views, over in-memory fakes.
struct NavFixture
{
    // Declared first because menu and inboxTabs are constructed from it, and members are built in
    // declaration order.
    FakePreferences preferences;
    MenuCubit menu{preferences};
    InboxTabsCubit inboxTabs{preferences};
    ScriptedAuthRepository authRepository;
    AuthCubit auth{authRepository};
    FakeMailRepository repository;
    std::unique_ptr<MailboxCubit> mailbox;
    FakeAccountsRepository accountsRepository;
    std::unique_ptr<AccountsCubit> accounts;

    ~NavFixture()
    {
        // A destructor body runs before the members are destroyed, so retired widgets go while the
        // cubits they point to still exist.
        drainDeletes();
        if (mailbox)
            mailbox->close();
    }

    // A started mailbox with these folders; the first inbox (or first folder) is open.
    void startMailbox(QList<Folder> folders, bool tabsOn = true)
    {
        // The fake must hold the folders before start() reads them. start() is awaited, so the
        // state is settled on return.
        repository.folderList = std::move(folders);
        mailbox = std::make_unique<MailboxCubit>(repository, tabsOn);
        awaitTask(mailbox->start());
    }

    // An accounts holder that has loaded `account`; `last` is the remembered mailbox.
    void loadAccount(const OstrelAccount &account, const QString &signedIn,
                     std::optional<QString> last = std::nullopt)
    {
        // Stored before the cubit is built, so the remembered mailbox is in place for both
        // construction and load().
        preferences.last = std::move(last);
        accounts = std::make_unique<AccountsCubit>(accountsRepository, preferences, signedIn);
        // The answer is queued before load() asks for it.
        accountsRepository.calls.preset(account);
        awaitTask(accounts->load());
    }

    [[nodiscard]] MailboxScope scope()
    {
        MailboxScope scope;
        scope.app.auth = &auth;
        scope.app.menu = &menu;
        scope.app.inboxTabs = &inboxTabs;
        // Null until loadAccount has run; views then show no accounts entry.
        scope.accounts = accounts.get();
        scope.mailbox = mailbox.get();
        scope.repository = &repository;
        return scope;
    }
};

} // namespace ostrel::test
