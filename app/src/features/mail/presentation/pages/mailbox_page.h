#pragma once

#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

namespace ostrel {

class ComposeHostCubit;
class MailboxCubit;
class MailboxView;

// The screen of one open mailbox: it creates that mailbox's state holders and shows the waiting
// screen, the page of an expired password, or the mailbox itself. One page per mailbox: another
// mailbox gets a new page, never this one.
class MailboxPage : public QWidget
{
    Q_OBJECT
public:
    // `scope` brings the application scope, the accounts holder (optional), the mailbox's
    // repository, the snack bars and the navigator; the page adds its own holders to it.
    MailboxPage(MailboxScope scope, QString mailbox, QWidget *parent = nullptr);
    ~MailboxPage() override;

    [[nodiscard]] const QString &mailbox() const { return m_mailbox; }
    [[nodiscard]] const MailboxScope &scope() const { return m_scope; }
    [[nodiscard]] MailboxCubit &cubit() const { return *m_cubit; }
    [[nodiscard]] ComposeHostCubit &composeHost() const { return *m_composeHost; }
    // The mailbox itself, once the first load has ended; none before.
    [[nodiscard]] MailboxView *view() const { return m_view; }

    // Starts a new, empty message (the "Escrever" buttons, Ctrl+N, the status-bar menu).
    void composeNew();
    // Asks for the mailbox's new password (when an accounts holder is in scope), then reloads.
    void updatePassword();

private:
    enum class Shown { none, loading, passwordExpired, mailbox };

    void _follow();
    // Opens the message a mailto: link asked for, if one waits.
    void _takeOfferedDraft();
    void _show(QWidget *widget);

    MailboxScope m_scope;
    QString m_mailbox;
    std::unique_ptr<MailboxCubit> m_cubit;
    std::unique_ptr<ComposeHostCubit> m_composeHost;
    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_shownWidget;
    MailboxView *m_view = nullptr;
    Shown m_shown = Shown::none;
    std::optional<QString> m_loadingError;
    bool m_sessionExpired = false;
};

} // namespace ostrel
