#include "features/compose/presentation/views/discard_dialog.h"

#include "core/views/dialog.h"
#include "core/views/label.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QWidget>

#include <memory>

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
    QObject::connect(keep, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(drop, &QAbstractButton::clicked, dialog, &QDialog::accept);

    // Settled once: by the answer, or as "no" when the dialog is destroyed with its window.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto settle = [promise](bool yes) {
        if (promise->future().isFinished())
            return;
        promise->addResult(yes);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, settle](int result) {
        settle(result == QDialog::Accepted);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(false); });
    const QFuture<bool> future = promise->future();
    dialog->open();
    keep->setFocus(Qt::OtherFocusReason);
    co_return co_await future;
}

} // namespace ostrel
