#pragma once

#include "core/app_scope.h"
#include "features/accounts/domain/entities/space.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace ostrel {

class AccountsCubit;
class MailRepository;
class Navigator;
class SnackBarHost;
class ThemeHost;

// The root of everything a signed-in user sees: it owns the account's state holder and shows,
// for the account's state, the waiting screen, the page of an empty space or the mailbox screen
// of the open mailbox, in the colours of the open space. Pages pushed over it go on its navigator.
class AccountsShell : public QWidget
{
    Q_OBJECT
public:
    AccountsShell(AppScope app, QString email, QWidget *parent = nullptr);
    ~AccountsShell() override;

    [[nodiscard]] const QString &email() const { return m_email; }
    [[nodiscard]] AccountsCubit &accountsCubit() const { return *m_accounts; }
    [[nodiscard]] Navigator *navigator() const { return m_navigator; }
    [[nodiscard]] SnackBarHost *snackBars() const { return m_snackBars; }
    // What the shell shows now: the waiting screen, the empty-space page or the mailbox page.
    [[nodiscard]] QWidget *content() const { return m_content; }
    // The repository of the open mailbox; none while no mailbox is shown.
    [[nodiscard]] MailRepository *repository() const { return m_repository; }

private:
    struct Shown
    {
        bool ready = false;
        std::optional<QString> mailbox;
        std::optional<QString> spaceId;
        bool operator==(const Shown &) const = default;
    };

    void _follow();
    void _rebuild();
    void _applyTheme(bool animated);
    void _pushAccountsPage();
    void _showLinkDialog(std::optional<QString> spaceId);

    AppScope m_app;
    QString m_email;
    std::unique_ptr<AccountsCubit> m_accounts;
    Navigator *m_navigator = nullptr;
    QWidget *m_contentHost = nullptr;
    ThemeHost *m_spaceTheme = nullptr;
    SnackBarHost *m_snackBars = nullptr;
    QPointer<QWidget> m_content;
    MailRepository *m_repository = nullptr; // owned by the mailbox screen's lifetime
    QObject *m_listener = nullptr;
    std::optional<Shown> m_shown;
    std::optional<Space> m_space;
    bool m_unauthorized = false;
};

} // namespace ostrel
