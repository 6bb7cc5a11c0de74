/*
 * Builds a small form with one password field and sends what is typed to the accounts holder for a
 * single mailbox. The constructor wires the buttons; submitting reads the field, marks the dialog
 * busy and starts a detached coroutine. That coroutine either accepts the dialog or puts the
 * returned message under the field. The busy state set before the request is cleared only after
 * the answer, so one request runs at a time.
 */
#include "features/accounts/presentation/views/mailbox_password_dialog.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/text_field.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"

#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

MailboxPasswordDialog::MailboxPasswordDialog(AccountsCubit &accounts, const QString &email,
                                             QWidget *parent)
    : FormDialog(QStringLiteral("Atualizar senha"), parent)
    , m_accounts(accounts)
    , m_email(email)
{
    setObjectName(QStringLiteral("mailbox-password-dialog"));
    auto *content = new QWidget(this);
    content->setFixedWidth(380);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *intro = new Label(QStringLiteral("Senha atual de ") + email + QStringLiteral(":"),
                            TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, content);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_password = new TextField(TextField::Variant::outlined, content);
    m_password->setObjectName(QStringLiteral("mailbox-password"));
    m_password->setLabel(QStringLiteral("Senha"));
    m_password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->setObscured(true);
    m_eye = new IconButton(IconKind::visibility, QStringLiteral("Mostrar senha"));
    m_eye->setObjectName(QStringLiteral("mailbox-password-visibility"));
    // Without a focus policy the eye is skipped by Tab, and clicking it leaves the caret in the
    // password field.
    m_eye->setFocusPolicy(Qt::NoFocus);
    m_password->setTrailing(m_eye);
    column->addWidget(m_password);

    m_error = new Label(QString(), TextStyle::bodyMedium, Label::Tone::error, content);
    m_error->setObjectName(QStringLiteral("mailbox-password-error"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    setContent(content);

    m_cancel = addAction(QStringLiteral("Cancelar"));
    m_cancel->setObjectName(QStringLiteral("mailbox-password-cancel"));
    m_save = addAction(QStringLiteral("Salvar"), Button::Variant::filled);
    m_save->setObjectName(QStringLiteral("mailbox-password-save"));
    setConfirm(m_save);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &MailboxPasswordDialog::submit);
    connect(m_eye, &QAbstractButton::clicked, this, &MailboxPasswordDialog::_toggleObscured);
    // Focus is set on the next turn of the event loop; with the field as context object, the call
    // is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_password, [field = m_password] { field->setFocus(Qt::OtherFocusReason); });
}

void MailboxPasswordDialog::submit()
{
    const QString password = m_password->text();
    // A second submit during a request, or an empty field, does nothing and shows no message. The
    // text is not trimmed, so a password of spaces is sent as typed.
    if (isBusy() || password.isEmpty())
        return;
    _setBusy(true);
    m_error->hide();
    detach(_send(password), "MailboxPasswordDialog.submit");
}

QCoro::Task<void> MailboxPasswordDialog::_send(QString password)
{
    // The guard must be taken before the wait, since the dialog can be destroyed during it; after
    // resuming, no member may be touched until it has been checked.
    auto self = guardOf(this);
    // The holder outlives its dialogs (it belongs to the accounts shell).
    const std::optional<QString> error = co_await m_accounts.updateMailboxPassword(m_email, password);
    if (!self || abandoned())
        co_return;
    _setBusy(false);
    if (!error) {
        accept();
        co_return;
    }
    m_error->setText(*error);
    m_error->show();
    // The error label was hidden and took no room, so the dialog is resized once it appears.
    adjustSize();
    m_password->setFocus(Qt::OtherFocusReason);
}

void MailboxPasswordDialog::_setBusy(bool busy)
{
    setBusy(busy);
    m_save->setEnabled(!busy);
    m_save->setBusy(busy);
}

void MailboxPasswordDialog::_toggleObscured()
{
    m_obscured = !m_obscured;
    m_password->setObscured(m_obscured);
    // Icon and tooltip tell what the next click does: while the text is hidden they offer to show
    // it.
    m_eye->setIconKind(m_obscured ? IconKind::visibility : IconKind::visibilityOff);
    m_eye->setTooltipText(m_obscured ? QStringLiteral("Mostrar senha") : QStringLiteral("Ocultar senha"));
}

QCoro::Task<void> showMailboxPasswordDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                            QString email)
{
    // A parent that is already destroyed reads as null here, and the task then completes without
    // creating a dialog.
    if (!parent)
        co_return;
    co_await FormDialog::runUntilClosed(new MailboxPasswordDialog(accounts, email, parent));
}

} // namespace ostrel
