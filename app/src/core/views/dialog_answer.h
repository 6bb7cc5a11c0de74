#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QDialog>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace ostrel {

// Opens a yes/no dialog, gives `focus` the keyboard and completes with whether it was accepted.
// Settled exactly once: by the answer, or as "no" when the dialog goes away with its window. The
// dialog deletes itself once answered.
inline QCoro::Task<bool> dialogAnswer(QDialog *dialog, QWidget *focus)
{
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
    const QFuture<bool> answer = promise->future();
    dialog->open();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    co_return co_await answer;
}

} // namespace ostrel
