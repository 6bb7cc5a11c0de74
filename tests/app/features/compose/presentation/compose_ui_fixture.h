#pragma once

#include "app/features/accounts/presentation/fakes_accounts.h"
#include "app/features/compose/presentation/fakes_compose.h"
#include "app/features/contacts/presentation/fakes_contacts.h"
#include "core/service_registry.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/compose/presentation/cubit/compose_host_cubit.h"
#include "features/mail/presentation/pages/mailbox_scope.h"
#include "support/await_task.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace ostrel::test {

// A mailbox screen stand-in for the compose views: a window with a navigator whose root page
// is the content area, the compose host, snack bars and the services, all over fakes.
struct ComposeScreen
{
    FakeComposeRepository compose;
    FakeContactsRepository contacts;
    FakeAttachmentPicker picker;
    FakeAccountsRepository accountsRepository;
    FakePreferences preferences;
    ServiceRegistry services;
    ComposeHostCubit host;
    std::unique_ptr<AccountsCubit> accounts;
    QWidget window;
    QWidget *area;
    Navigator *navigator;
    SnackBarHost *snackBars;

    explicit ComposeScreen(QSize size = {1200, 800})
    {
        services.registerInstance<ComposeRepository>(&compose);
        services.registerInstance<ContactsRepository>(&contacts);
        services.registerInstance<AttachmentPicker>(&picker);
        area = new QWidget;
        area->setObjectName(QStringLiteral("area"));
        navigator = new Navigator(area, &window);
        snackBars = new SnackBarHost(&window);
        window.resize(size);
        navigator->setGeometry(window.rect());
    }

    // An accounts holder whose open space has the two mailboxes, `open` being the open one.
    void withAccounts(const QString &open = QStringLiteral("eu@ostrel.com"))
    {
        accounts = std::make_unique<AccountsCubit>(accountsRepository, preferences, QStringLiteral("eu@ostrel.com"));
        Space space;
        space.id = QStringLiteral("s1");
        space.name = QStringLiteral("Pessoal");
        space.mailboxes = {LinkedMailbox{QStringLiteral("eu@ostrel.com"), true, QString()},
                           LinkedMailbox{QStringLiteral("eu@gmail.com"), false, QString()}};
        preferences.last = open;
        accountsRepository.calls.preset(OstrelAccount{QStringLiteral("eu@ostrel.com"), {space}});
        awaitTask(accounts->load());
    }

    [[nodiscard]] MailboxScope scope()
    {
        MailboxScope scope;
        scope.app.services = &services;
        scope.accounts = accounts.get();
        scope.composeHost = &host;
        scope.snackBars = snackBars;
        scope.navigator = navigator;
        return scope;
    }

    void resize(QSize size)
    {
        window.resize(size);
        navigator->setGeometry(QRect(QPoint(), size));
    }

    // Shown and active, so that the keyboard focus is real.
    void show()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace ostrel::test
