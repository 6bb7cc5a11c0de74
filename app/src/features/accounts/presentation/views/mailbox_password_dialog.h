#pragma once

#include "features/accounts/presentation/views/form_dialog.h"

#include <QCoroTask>
#include <QPointer>

namespace ostrel {

class AccountsCubit;
class IconButton;
class Label;
class TextField;

// Asks for a mailbox's current password and hands it to the accounts holder; the service's
// refusal is shown inside the dialog, which stays open with the password kept.
class MailboxPasswordDialog : public FormDialog
{
    Q_OBJECT
public:
    MailboxPasswordDialog(AccountsCubit &accounts, const QString &email, QWidget *parent = nullptr);

    void submit();

private:
    QCoro::Task<void> _send(QString password);
    void _setBusy(bool busy);
    void _toggleObscured();

    AccountsCubit &m_accounts;
    QString m_email;
    TextField *m_password = nullptr;
    IconButton *m_eye = nullptr;
    Label *m_error = nullptr;
    Button *m_cancel = nullptr;
    Button *m_save = nullptr;
    bool m_obscured = true;
};

// Opens the password dialog for `email`; completes when it has closed.
QCoro::Task<void> showMailboxPasswordDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                            QString email);

} // namespace ostrel
