#pragma once

#include "core/async/cubit.h"
#include "features/mail/domain/entities/attachment.h"
#include "features/mail/domain/entities/message.h"
#include "features/mail/domain/repositories/file_saver.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/mail/presentation/cubit/notice.h"

#include <QCoroTask>

#include <optional>

namespace ostrel {

// All three empty means the message is loading.
struct MessageState
{
    std::optional<Message> message;
    std::optional<QString> error;
    std::optional<Notice> notice;

    bool operator==(const MessageState &) const = default;
};

// The state holder of one open message.
class MessageCubit : public Cubit<MessageState>
{
    Q_OBJECT
public:
    // The repository and the saver must outlive the holder.
    MessageCubit(MailRepository &repository, FileSaver &saver, QString folder, qint64 uid,
                 QObject *parent = nullptr);

    // With `images` the message on screen stays until the new copy arrives.
    QCoro::Task<void> load(bool images = false);
    QCoro::Task<void> showImages();
    QCoro::Task<void> trustSender(QString sender);
    QCoro::Task<void> download(Attachment attachment);
    // Tells that the attachment's download is already running.
    void downloadUnderWay(const Attachment &attachment);

    [[nodiscard]] const QString &folder() const { return m_folder; }
    [[nodiscard]] qint64 uid() const { return m_uid; }

private:
    void _notify(QString text, std::optional<QString> path = std::nullopt);

    MailRepository &m_repository;
    FileSaver &m_saver;
    QString m_folder;
    qint64 m_uid;
    qint64 m_notices = 0;
};

} // namespace ostrel
