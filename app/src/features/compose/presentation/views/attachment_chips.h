#pragma once

#include "features/compose/domain/entities/outgoing_attachment.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace ostrel {

class Chip;
class ComposeCubit;
class FlowLayout;

// The files of the message: the forwarded message's own (fixed) and the attached ones, each
// with its size and a remove control.
class AttachmentChips : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentChips(ComposeCubit &cubit, QWidget *parent = nullptr);

    [[nodiscard]] static QString sizeText(qint64 bytes);
    [[nodiscard]] QList<Chip *> chips() const { return m_chips; }

private:
    void _render();

    QPointer<ComposeCubit> m_cubit;
    FlowLayout *m_flow = nullptr;
    QList<Chip *> m_chips;
    QStringList m_forwarded;
    QList<OutgoingAttachment> m_attachments;
    bool m_rendered = false;
};

} // namespace ostrel
