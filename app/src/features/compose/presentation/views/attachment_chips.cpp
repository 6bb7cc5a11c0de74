/*
 * Shows the draft's files as a wrapping row of chips and follows the cubit's state. When either
 * file list differs from the copy last drawn, all chips are thrown away and rebuilt, forwarded
 * names first. A press on a remove control goes to the cubit, and the chip disappears through the
 * next render.
 */
#include "features/compose/presentation/views/attachment_chips.h"

#include "core/views/chip.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "core/views/flow_layout.h"
#include "features/mail/domain/entities/attachment.h"

namespace ostrel {

AttachmentChips::AttachmentChips(ComposeCubit &cubit, QWidget *parent)
    : QWidget(parent)
    , m_cubit(&cubit)
{
    setObjectName(QStringLiteral("compose-attachments"));
    m_flow = new FlowLayout(this, 8, 8);
    m_flow->setContentsMargins(0, 8, 0, 8);
    connect(&cubit, &CubitBase::changed, this, &AttachmentChips::_render);
    _render();
}

QString AttachmentChips::sizeText(qint64 bytes)
{
    // The same rule as the received attachments' sizes.
    Attachment sized;
    sized.size = bytes;
    return sized.sizeLabel();
}

void AttachmentChips::_render()
{
    if (!m_cubit)
        return;
    const Draft &draft = m_cubit->state().draft;
    // The cubit also reports changes that leave the files alone, such as typing, and those must
    // not rebuild the chips. m_rendered lets the first call through even when both lists are
    // empty, so that the empty row gets hidden.
    if (m_rendered && draft.forwardedAttachments == m_forwarded && draft.attachments == m_attachments)
        return;
    m_rendered = true;
    m_forwarded = draft.forwardedAttachments;
    m_attachments = draft.attachments;
    // Later: the chip whose remove control was pressed is still inside its own event.
    for (Chip *chip : std::as_const(m_chips)) {
        m_flow->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (const QString &name : draft.forwardedAttachments) {
        auto *chip = new Chip(Chip::Kind::assist, name, this);
        chip->setObjectName(QStringLiteral("forwarded-attachment"));
        chip->setAccessibleName(name);
        chip->setLeadingIcon(IconKind::attachFile);
        chip->setToolTip(QStringLiteral("Anexo da mensagem original"));
        chip->setFocusPolicy(Qt::NoFocus);
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    for (int i = 0; i < draft.attachments.size(); ++i) {
        const OutgoingAttachment &file = draft.attachments.at(i);
        const QString label = file.filename + QStringLiteral(" (") + sizeText(file.bytes.size()) + u')';
        auto *chip = new Chip(Chip::Kind::input, label, this);
        chip->setObjectName(QStringLiteral("attachment-%1").arg(i));
        chip->setAccessibleName(label);
        chip->setLeadingIcon(IconKind::attachFile);
        chip->setRemovable(true);
        chip->setFocusPolicy(Qt::ClickFocus);
        // The captured index stays right because any change to the list rebuilds every chip. After
        // file 0 of three is removed, the former file 1 gets a new chip with index 0.
        connect(chip, &Chip::removeRequested, this, [this, i] {
            if (m_cubit)
                m_cubit->removeAttachment(i);
        });
        m_flow->addWidget(chip);
        m_chips.append(chip);
    }
    // Children added to a parent that is already visible stay hidden until shown explicitly.
    for (Chip *chip : std::as_const(m_chips))
        chip->show();
    setVisible(!m_chips.isEmpty());
    updateGeometry();
}

} // namespace ostrel
