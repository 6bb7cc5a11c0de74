/*
 * Carries out a mail action from start to finish for whichever view asks: confirm if needed, apply
 * through the cubit, then report in a snack bar. runAction is the entry point, and it awaits
 * confirmDeleteForever only for trashing while the trash folder is open. Because the widgets and
 * the cubit can disappear during an await, they are held by QPointer or looked up again
 * afterwards.
 */
#include "features/mail/presentation/views/mail_actions.h"

#include "core/views/dialog.h"
#include "core/views/dialog_answer.h"
#include "core/views/label.h"
#include "core/views/snack_bar_host.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/mail_action_rules.h"

#include <QApplication>

namespace ostrel {

// The style is optional: pass null to get the kind alone. Only unflag uses the filled style, which
// gives it the solid star.
IconKind actionIcon(MailAction action, IconStyle *style)
{
    if (style)
        *style = action == MailAction::unflag ? IconStyle::filled : IconStyle::outlined;
    switch (action) {
    case MailAction::read: return IconKind::drafts;
    case MailAction::unread: return IconKind::markEmailUnread;
    case MailAction::flag: return IconKind::starBorder;
    case MailAction::unflag: return IconKind::star;
    case MailAction::archive: return IconKind::archive;
    case MailAction::trash: return IconKind::delete_;
    case MailAction::spam: return IconKind::report;
    case MailAction::move: return IconKind::driveFileMove;
    }
    return IconKind::mail;
}

QColor starColor()
{
    return QColor::fromRgb(0xFF, 0xB3, 0x00); // Material amber 600
}

// Resolves to the user's answer. A single message gets a title without a number, while 3 give
// "Excluir 3 mensagens para sempre?".
QCoro::Task<bool> confirmDeleteForever(QPointer<QWidget> context, qint64 count)
{
    const QString title = count == 1 ? QStringLiteral("Excluir para sempre?")
                                     : QStringLiteral("Excluir %1 mensagens para sempre?").arg(count);
    // If the asking widget is already gone, the dialog attaches to the active window, which may
    // itself be null.
    QWidget *owner = context ? context.data() : QApplication::activeWindow();
    auto *dialog = new Dialog(title, owner);
    dialog->setObjectName(QStringLiteral("confirm-delete-dialog"));
    auto *text = new Label(QStringLiteral("Na Lixeira, excluir apaga de vez. Não dá para desfazer."),
                           TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, dialog);
    text->setObjectName(QStringLiteral("confirm-delete-text"));
    text->setWordWrap(true);
    dialog->setContent(text);
    Button *cancel = dialog->addAction(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("confirm-delete-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancelar"));
    Button *confirm = dialog->addAction(QStringLiteral("Excluir"), Button::Variant::filled);
    confirm->setObjectName(QStringLiteral("confirm-delete"));
    confirm->setAccessibleName(QStringLiteral("Excluir"));
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, &QDialog::accept);

    co_return co_await dialogAnswer(dialog, confirm);
}

// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// suspends. Given uids take precedence over the checked messages when counting.
QCoro::Task<void> runAction(QPointer<QWidget> context, MailboxScope scope, MailAction action,
                            std::optional<Folder> to, std::optional<QList<qint64>> uids)
{
    QPointer<MailboxCubit> cubit = scope.mailbox;
    if (!cubit)
        co_return;
    // Count and open folder are copied before the first await, so the final text reports the
    // number asked for even if the checks change meanwhile.
    const qint64 count = uids ? uids->size() : cubit->state().checkedCount();
    const std::optional<Folder> open = cubit->state().current;
    if (action == MailAction::trash && open && open->role == FolderRole::trash) {
        const bool yes = co_await confirmDeleteForever(context, count);
        // The cubit is tested again, since it may have been destroyed while the dialog was open.
        if (!yes || !cubit)
            co_return;
    }
    const std::optional<QString> target = to ? std::optional<QString>(to->name) : std::nullopt;
    // An empty result means success; otherwise it holds the text to show in place of the success
    // message.
    const std::optional<QString> failure = co_await cubit->apply(action, target, uids);
    QString text;
    if (failure) {
        text = *failure;
    } else {
        text = done(action, count);
        if (action == MailAction::move && to)
            text += QStringLiteral(" para ") + to->label();
    }
    if (SnackBarHost *snackBars = scope.snackBars.data()) {
        // The previous message is dismissed first, so the newest outcome appears without waiting
        // behind it.
        snackBars->dismiss();
        snackBars->show(text);
    }
}

} // namespace ostrel
