#pragma once

#include "features/compose/domain/repositories/attachment_picker.h"

#include <QStringList>

#include <functional>

namespace ostrel {

// Chooses files with the system's open-file dialog and reads them.
class AttachmentPickerImpl : public AttachmentPicker
{
public:
    // Gives the chosen paths, empty when the user cancelled.
    using Chooser = std::function<QCoro::Task<QStringList>()>;

    // Without a chooser the system dialog is used.
    explicit AttachmentPickerImpl(Chooser chooser = {});

    QCoro::Task<QList<OutgoingAttachment>> pick(qint64 room = unlimited) override;

    // The files read whole, in order; Failure at the first one that cannot be read or held in
    // memory.
    [[nodiscard]] static QList<OutgoingAttachment> readFiles(const QStringList &paths);
    // The same, read on a worker thread so that large files do not stall the window; files
    // over `room` bytes together on disk are refused unread (AttachmentsTooLarge).
    static QCoro::Task<QList<OutgoingAttachment>> readFilesInBackground(QStringList paths, qint64 room = unlimited);

    // The open-file dialog (several files, no filter), not blocking the event loop.
    static QCoro::Task<QStringList> chooseWithDialog();

private:
    Chooser m_chooser;
};

} // namespace ostrel
