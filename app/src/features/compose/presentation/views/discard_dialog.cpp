/*
 * Asks a yes-or-no question through a dialog built afresh for each call, and suspends the calling
 * coroutine until an answer comes. Both buttons just finish the dialog, and the returned task
 * carries the outcome as a bool.
 */
#include "features/compose/presentation/views/discard_dialog.h"

#include "core/views/dialog.h"
#include "core/views/dialog_answer.h"
#include "core/views/label.h"

#include <QWidget>

namespace ostrel {

QCoro::Task<bool> DiscardDialog::ask(QWidget *parent)
{
    auto *dialog = new Dialog(QStringLiteral("Descartar esta mensagem?"), parent);
    dialog->setObjectName(QLatin1String(objectName));
    auto *text = new Label(QStringLiteral("O que você escreveu será perdido."), TextStyle::bodyMedium,
                           Label::Tone::onSurfaceVariant, dialog);
    text->setWordWrap(true);
    dialog->setContent(text);
    Button *keep = dialog->addAction(QStringLiteral("Continuar escrevendo"));
    keep->setObjectName(QStringLiteral("discard-keep"));
    keep->setAccessibleName(keep->text());
    Button *drop = dialog->addAction(QStringLiteral("Descartar"), Button::Variant::filled);
    drop->setObjectName(QStringLiteral("discard-confirm"));
    drop->setAccessibleName(drop->text());
    // Both must be wired before the await below suspends this coroutine, or a press would leave
    // the question open.
    QObject::connect(keep, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(drop, &QAbstractButton::clicked, dialog, &QDialog::accept);

    co_return co_await dialogAnswer(dialog, keep);
}

} // namespace ostrel
