/*
 * Loads one message and publishes it, runs its image and attachment requests, and reports their
 * outcome as notices. Each operation takes a guard before its first wait and tests it before
 * touching the holder again, since the view may close meanwhile. Trusting a sender ends in a
 * second load with images, which replaces the message on screen.
 */
#include "features/mail/presentation/cubit/message_cubit.h"

#include "core/async/guard.h"
#include "core/failure.h"

namespace ostrel {

MessageCubit::MessageCubit(
    MailRepository &repository, FileSaver &saver, QString folder, qint64 uid, QObject *parent)
    : Cubit<MessageState>(MessageState {}, parent)
    , m_repository(repository)
    , m_saver(saver)
    , m_folder(std::move(folder))
    , m_uid(uid)
{ }

QCoro::Task<void> MessageCubit::load(bool images)
{
    auto guard = guardOf(this);
    // Only a plain load clears the state, which the view reads as loading.
    if (!images)
        publish(MessageState {});
    try {
        Message message = co_await m_repository.message(m_folder, m_uid, images);
        if (guard)
            publish(MessageState { std::move(message), std::nullopt, std::nullopt });
    } catch (const Failure &failure) {
        if (guard)
            publish(MessageState { std::nullopt, failure.message(), std::nullopt });
    } catch (const ProtocolError &) {
        // Not a service failure, but the view must offer a retry instead of waiting forever.
        if (guard)
            publish(MessageState { std::nullopt, texts::badAnswer, std::nullopt });
        throw;
    }
}

QCoro::Task<void> MessageCubit::showImages()
{
    co_await load(true);
}

QCoro::Task<void> MessageCubit::trustSender(QString sender)
{
    auto guard = guardOf(this);
    try {
        co_await m_repository.trustImages(sender);
    } catch (const Failure &failure) {
        // Shown as a notice rather than an error, so the message stays on screen.
        if (guard)
            _notify(failure.message());
        co_return;
    }
    if (guard)
        co_await load(true);
}

QCoro::Task<void> MessageCubit::download(Attachment attachment)
{
    auto guard = guardOf(this);
    // The loaded message's own folder and UID come before those the holder was opened with; an
    // empty folder falls back to `m_folder` below.
    const QString folder = state().message ? state().message->folder : m_folder;
    const qint64 uid = state().message ? state().message->uid : m_uid;
    // The file is written even when the view closes meanwhile: the saver outlives every view,
    // but not the program's services (signed out, started again hidden) during the wait.
    FileSaver *saver = &m_saver;
    // The pointer and the lifetime token are local copies, because after the wait the holder's
    // members may be gone. An expired token means the bytes are dropped.
    const std::weak_ptr<const bool> saverAlive = m_saver.lifetime();
    try {
        QByteArray bytes = co_await m_repository.attachment(
            folder.isEmpty() ? m_folder : folder, uid, attachment.index);
        if (saverAlive.expired())
            co_return;
        const QString path = co_await saver->save(attachment.filename, std::move(bytes));
        if (!guard)
            co_return;
        if (path.isEmpty())
            _notify(QStringLiteral("Baixando ") + attachment.filename);
        else
            _notify(QStringLiteral("Salvo em ") + path, path);
    } catch (const Failure &failure) {
        if (guard)
            _notify(failure.message());
    }
}

void MessageCubit::downloadUnderWay(const Attachment &attachment)
{
    _notify(QStringLiteral("Baixando ") + attachment.filename);
}

void MessageCubit::_notify(QString text, std::optional<QString> path)
{
    // The counter gives each notice a new id. Publishing keeps the message and clears an earlier
    // error.
    m_notices += 1;
    publish(MessageState {
        state().message, std::nullopt, Notice { m_notices, std::move(text), std::move(path) } });
}

} // namespace ostrel
