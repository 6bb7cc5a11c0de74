#pragma once

#include "core/views/chip.h"
#include "features/mail/domain/entities/attachment.h"

class QTimer;

namespace ostrel {

// One attachment of the open message: an image opens the viewer, anything else downloads.
// While a download runs the chip shows a progress bar along its bottom edge.
class AttachmentChip : public Chip
{
    Q_OBJECT
public:
    explicit AttachmentChip(const Attachment &attachment, QWidget *parent = nullptr);

    [[nodiscard]] const Attachment &attachment() const { return m_attachment; }
    void setDownloading(bool downloading);
    [[nodiscard]] bool isDownloading() const { return m_downloading; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Attachment m_attachment;
    bool m_downloading = false;
    QTimer *m_tick = nullptr;
};

} // namespace ostrel
