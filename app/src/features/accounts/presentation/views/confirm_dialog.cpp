/*
 * Asks a yes/no question and delivers the answer through a coroutine. The buttons and the Enter
 * key end in accept or reject; ask listens for accepted alone and waits until the dialog has been
 * destroyed, so any other way of closing leaves the answer at no.
 */
#include "features/accounts/presentation/views/confirm_dialog.h"

#include "core/views/label.h"
#include "features/accounts/presentation/views/form_dialog.h"

#include <QKeyEvent>

#include <memory>

namespace ostrel {

ConfirmDialog::ConfirmDialog(const QString &title, const QString &text, const QString &confirmText,
                             QWidget *parent)
    : Dialog(title, parent)
{
    setObjectName(QStringLiteral("confirm-dialog"));
    auto *body = new Label(text, TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, this);
    body->setObjectName(QStringLiteral("confirm-text"));
    body->setWordWrap(true);
    body->setMinimumWidth(320);
    setContent(body);
    Button *cancel = addAction(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("confirm-cancel"));
    m_confirm = addAction(confirmText, Button::Variant::filled);
    m_confirm->setObjectName(QStringLiteral("confirm-ok"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QAbstractButton::clicked, this, &QDialog::accept);
}

void ConfirmDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter confirms unless the focus is on "Cancelar" (which then presses itself).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The first call marks the key event as handled; the second closes the dialog with a yes.
        event->accept();
        accept();
        return;
    }
    Dialog::keyPressEvent(event);
}

QCoro::Task<bool> ConfirmDialog::ask(QPointer<QWidget> parent, QString title, QString text,
                                     QString confirmText, QString confirmId)
{
    // A parent that is already gone means no, and nothing is opened.
    if (!parent)
        co_return false;
    auto *dialog = new ConfirmDialog(title, text, confirmText, parent);
    dialog->m_confirm->setObjectName(confirmId);
    // The dialog deletes itself before the coroutine resumes, so the answer lives in shared
    // storage that both hold, not in the dialog.
    auto accepted = std::make_shared<bool>(false);
    connect(dialog, &QDialog::accepted, dialog, [accepted] { *accepted = true; });
    co_await FormDialog::runUntilClosed(dialog);
    co_return *accepted;
}

} // namespace ostrel
