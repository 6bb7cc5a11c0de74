#pragma once

#include "core/async/cubit.h"
#include "features/mail/domain/entities/attachment.h"
#include "features/mail/domain/repositories/mail_repository.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>

namespace ostrel {

struct AttachmentViewerState
{
    QList<Attachment> images; // never changes
    qint64 current = 0;       // position in `images`
    QMap<qint64, QByteArray> bytes; // by attachment index
    QMap<qint64, QString> errors;   // by attachment index

    bool operator==(const AttachmentViewerState &) const = default;
};

// Fetches the images of one message on demand for the viewer, one image ahead.
class AttachmentViewerCubit : public Cubit<AttachmentViewerState>
{
    Q_OBJECT
public:
    // `current` is a position in `images`; the repository must outlive the holder.
    AttachmentViewerCubit(MailRepository &repository, QString folder, QList<Attachment> images,
                          qint64 current, qint64 uid, QObject *parent = nullptr);

    QCoro::Task<void> start();
    QCoro::Task<void> next();
    QCoro::Task<void> previous();
    // Fetches the shown image again after a failure.
    QCoro::Task<void> retry();

    [[nodiscard]] bool inFlight(qint64 index) const { return m_inFlight.contains(index); }

private:
    QCoro::Task<void> _show(qint64 position);
    QCoro::Task<void> _load(qint64 position);

    MailRepository &m_repository;
    QString m_folder;
    qint64 m_uid;
    QSet<qint64> m_inFlight;
};

} // namespace ostrel
