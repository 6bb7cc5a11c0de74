#pragma once

#include "app/ostrel_mail_app.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/notifications/domain/notifier.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <memory>

namespace ostrel {
class AccountsPage;
class AccountsShell;
class MailboxPage;
} // namespace ostrel

namespace ostrel::test {

// The real program's window (root view, accounts shell, mailbox screens) against an engine, as
// the host builds it, shown and active. Without a shell or notifier of its own, quiet ones.
class SignedInWindow
{
public:
    // `window`, when given, is the main window to build in (the host's own, for example).
    explicit SignedInWindow(const QUrl &engine, std::unique_ptr<DesktopShell> shell = nullptr,
                            std::unique_ptr<Notifier> notifier = nullptr, QSize size = QSize(1300, 860),
                            std::unique_ptr<QMainWindow> window = nullptr);
    ~SignedInWindow();

    // Signs in through the login screen, as a user does; false (with the reason logged) when
    // the login screen or the signed-in shell did not come.
    [[nodiscard]] bool signIn(const QString &email, const QString &password);

    [[nodiscard]] QMainWindow &window() { return *m_window; }
    [[nodiscard]] OstrelMailApp &app() { return *m_app; }
    [[nodiscard]] AccountsShell *shell() const;
    [[nodiscard]] MailboxPage *page() const;
    // The open mailbox screen, once its list has loaded and shows some rows.
    [[nodiscard]] bool waitForMailbox(const QString &mailbox, int timeoutMs = 20000) const;
    // "Contas e espaços" from the mailbox pill, the keyboard's way in; null when it did not open.
    AccountsPage *openAccountsPage();
    // The accounts page when it is the one shown.
    [[nodiscard]] AccountsPage *shownAccountsPage() const;

private:
    std::unique_ptr<OstrelMailApp> m_app;
    std::unique_ptr<QMainWindow> m_window;
};

} // namespace ostrel::test
