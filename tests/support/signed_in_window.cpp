/*
 * Builds the mail program's main window for tests and drives it with simulated keys and clicks.
 * The constructor shows the window, signIn fills in the login screen, and only then can shell()
 * and page() be expected to find their widgets. Nothing found is cached: each lookup searches the
 * window's widget tree again, so a screen that has been replaced leaves no stale pointer here. The
 * waits run the event loop until a condition holds or time runs out.
 */
#include "support/signed_in_window.h"

#include "core/network/engine_http.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/presentation/views/mailbox_switcher_button.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"
#include "support/quiet_platform.h"

#include <QLineEdit>
#include <QTest>

namespace ostrel::test {

SignedInWindow::SignedInWindow(const QUrl &engine, std::unique_ptr<DesktopShell> shell, std::unique_ptr<Notifier> notifier,
                               QSize size, std::unique_ptr<QMainWindow> window)
{
    // A null shell or notifier is replaced by a quiet one, so the program is handed a real object
    // for both.
    m_app = std::make_unique<OstrelMailApp>(std::make_unique<EngineHttp>(engine),
                                            shell ? std::move(shell) : std::make_unique<QuietShell>(),
                                            notifier ? std::move(notifier) : std::make_unique<QuietNotifier>());
    m_window = window ? std::move(window) : std::make_unique<QMainWindow>();
    // setCentralWidget gives the root view to the window, so resetting m_window also deletes the
    // views.
    m_window->setCentralWidget(m_app->buildRoot(m_window.get()));
    m_window->resize(size);
    m_window->show();
    // A failed wait here or below only logs a warning; the constructor still finishes and later
    // steps run against that window.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("SignedInWindow: the window was not exposed");
    // Window shortcuts need the window to be the active one.
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window.get()))
        qWarning("SignedInWindow: the window did not become active");
}

SignedInWindow::~SignedInWindow()
{
    // The window's views go before the program's holders they read.
    m_window.reset();
    m_app.reset();
}

bool SignedInWindow::signIn(const QString &email, const QString &password)
{
    // The login page may appear only after events have run, so it is polled for up to 15 seconds.
    if (!QTest::qWaitFor([this] { return m_window->findChild<LoginPage *>() != nullptr; }, 15000)) {
        qWarning("SignedInWindow: no login screen");
        return false;
    }
    auto *emailField = m_window->findChild<TextField *>(QStringLiteral("email"));
    auto *passwordField = m_window->findChild<TextField *>(QStringLiteral("password"));
    if (!emailField || !passwordField)
        return false;
    QTest::keyClicks(emailField->lineEdit(), email);
    QTest::keyClicks(passwordField->lineEdit(), password);
    QTest::keyClick(passwordField->lineEdit(), Qt::Key_Return);
    // The address must equal the shell's exactly; a difference in case alone would time out and
    // return false.
    if (!QTest::qWaitFor([this, &email] { return shell() && shell()->email() == email; }, 15000)) {
        qWarning("SignedInWindow: not signed in as %s", qPrintable(email));
        return false;
    }
    return true;
}

AccountsShell *SignedInWindow::shell() const
{
    return m_window->findChild<AccountsShell *>();
}

MailboxPage *SignedInWindow::page() const
{
    return m_window->findChild<MailboxPage *>();
}

bool SignedInWindow::waitForMailbox(const QString &mailbox, int timeoutMs) const
{
    // The page is looked up on every poll, since opening another mailbox may replace it. The row
    // count must exceed zero, so an empty mailbox never satisfies this and the call returns false
    // at the timeout.
    return QTest::qWaitFor(
        [&] {
            MailboxPage *open = page();
            if (!open || open->mailbox() != mailbox || !open->view() || !open->view()->isVisible())
                return false;
            return !open->cubit().state().loading && open->view()->messageList()->model()->rowCount() > 0;
        },
        timeoutMs);
}

AccountsPage *SignedInWindow::openAccountsPage()
{
    MailboxPage *open = page();
    auto *pill = open && open->view() ? open->view()->findChild<MailboxSwitcherButton *>() : nullptr;
    if (!pill)
        return nullptr;
    // Enter on the focused pill opens its menu.
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return pill->menu() != nullptr; }, 5000))
        return nullptr;
    auto *manage = pill->menu()->findChild<QAbstractButton *>(QStringLiteral("_manage"));
    // The visible wording is part of the check: renaming the entry makes this return null even if
    // the button still works.
    if (!manage || manage->accessibleName() != QStringLiteral("Contas e espaços"))
        return nullptr;
    QTest::mouseClick(manage, Qt::LeftButton);
    return QTest::qWaitFor([&] { return shownAccountsPage() != nullptr; }, 10000) ? shownAccountsPage() : nullptr;
}

AccountsPage *SignedInWindow::shownAccountsPage() const
{
    auto *accountsPage = m_window->findChild<AccountsPage *>();
    // isVisible is also false when an ancestor is hidden, so a page kept in the tree behind
    // another screen yields null.
    return accountsPage && accountsPage->isVisible() ? accountsPage : nullptr;
}

} // namespace ostrel::test
