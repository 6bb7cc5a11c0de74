/*
 * Gets paths from a chooser, checks their total size against the room left, and reads them on a
 * pool thread. Both the dialog and the worker report through a shared QPromise whose future the
 * coroutine awaits, so the event loop keeps running meanwhile. Worker errors travel back as values
 * and are thrown again on the awaiting side.
 */
#include "features/compose/data/repositories/attachment_picker_impl.h"

#include "core/failure.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <new>
#include <optional>

namespace ostrel {

// An empty std::function tests false and is replaced by the dialog, so pick() can call m_chooser
// without checking it.
AttachmentPickerImpl::AttachmentPickerImpl(Chooser chooser)
    : m_chooser(chooser ? std::move(chooser) : Chooser(&AttachmentPickerImpl::chooseWithDialog))
{
}

QList<OutgoingAttachment> AttachmentPickerImpl::readFiles(const QStringList &paths)
{
    QList<OutgoingAttachment> out;
    try {
        for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                              .arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        // readAll() gives back whatever it managed to read and does not signal an error itself;
        // without this check a partly read file would be attached as if whole.
        if (file.error() != QFileDevice::NoError)
            throw Failure(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                              .arg(path, file.errorString()));
        // Keeps what follows the last slash: "/tmp/a.pdf" gives "a.pdf". Without a slash
        // lastIndexOf is -1, so mid(0) keeps the whole text.
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        out.append(OutgoingAttachment{name, contentTypeFor(name), bytes});
        }
    } catch (const std::bad_alloc &) {
        // Files grown since their sizes were looked at, or a machine short of memory.
        throw Failure(QStringLiteral("Não há memória para ler os arquivos escolhidos."));
    }
    return out;
}

QCoro::Task<QList<OutgoingAttachment>> AttachmentPickerImpl::pick(qint64 room)
{
    // The chooser is copied: the picker is not touched after the wait.
    const Chooser chooser = m_chooser;
    const QStringList paths = co_await chooser();
    co_return co_await readFilesInBackground(paths, room);
}

QCoro::Task<QList<OutgoingAttachment>> AttachmentPickerImpl::readFilesInBackground(QStringList paths, qint64 room)
{
    // A cancelled dialog ends here with an empty list and no error.
    if (paths.isEmpty())
        co_return QList<OutgoingAttachment>{};
    qint64 total = 0;
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    // Exactly filling the room is allowed: with room 10, sizes 6 and 4 pass, while 6 and 5 are
    // refused.
    if (total > room)
        throw AttachmentsTooLarge();
    struct Outcome
    {
        QList<OutgoingAttachment> files;
        std::optional<Failure> failure;
    };
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    const QFuture<Outcome> future = promise->future();
    // Captures the promise and paths by value, so the worker depends on neither the picker nor the
    // coroutine's own variables.
    QThreadPool::globalInstance()->start([promise, paths] {
        Outcome outcome;
        try {
            outcome.files = readFiles(paths);
        } catch (const Failure &failure) {
            outcome.failure = failure;
        } catch (const std::exception &) {
            // Nothing thrown on the worker may end the program.
            outcome.failure = Failure(QStringLiteral("Não foi possível ler os arquivos escolhidos."));
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (outcome.failure)
        throw *outcome.failure;
    co_return std::move(outcome.files);
}

QCoro::Task<QStringList> AttachmentPickerImpl::chooseWithDialog()
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QStringLiteral("Anexar arquivos"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::ApplicationModal);

    // Settled exactly once: by the dialog's answer, or empty if the dialog goes away first
    // (its window closed under it), so the caller is never left waiting.
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    auto settle = [promise](const QStringList &paths) {
        if (promise->future().isFinished())
            return;
        promise->addResult(paths);
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, settle](int result) {
        // The selection is read before the dialog is scheduled for deletion. That deletion emits
        // destroyed and calls settle again, which then finds the future finished and does nothing.
        settle(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        dialog->deleteLater();
    });
    // No context object is given, as the dialog is already going away; the lambda holds only the
    // promise and never touches the dialog.
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle({}); });
    const QFuture<QStringList> future = promise->future();
    dialog->open();
    co_return co_await future;
}

} // namespace ostrel
