/*
 * Builds a chip labelled with an attachment's file name and size and draws a moving bar over it
 * during a download. setDownloading starts or stops a 16 ms timer whose timeout does nothing but
 * ask for a repaint; paintEvent then works out the bar's position from kit::animationClock, so no
 * progress is stored in the chip.
 */
#include "features/mail/presentation/views/attachment_chip.h"

#include "core/theme/theme.h"
#include "core/views/kit_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace ostrel {

AttachmentChip::AttachmentChip(const Attachment &attachment, QWidget *parent)
    : Chip(Kind::assist, attachment.filename + QStringLiteral(" (") + attachment.sizeLabel() + QLatin1Char(')'), parent)
    , m_attachment(attachment)
    , m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("attachment-") + QString::number(attachment.index));
    setLeadingIcon(attachment.isImage() ? IconKind::image : IconKind::attachFile);
    setToolTip(attachment.isImage() ? QStringLiteral("Ver imagem") : QStringLiteral("Baixar"));
    m_tick->setInterval(16);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void AttachmentChip::setDownloading(bool downloading)
{
    // A repeated call must not restart a running timer or repaint for nothing.
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    setAccessibleDescription(downloading ? QStringLiteral("Baixando") : QString());
    if (downloading)
        m_tick->start();
    else
        m_tick->stop();
    // Once the timer has stopped no further tick comes, so this repaint is what erases the bar.
    update();
}

void AttachmentChip::paintEvent(QPaintEvent *event)
{
    Chip::paintEvent(event);
    if (!m_downloading)
        return;
    // An indeterminate bar: the service sends the file whole, so there is no fraction to show.
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Cuts the square ends of the bar to the rounded bottom corners.
    painter.setClipPath(clip);
    const QRectF track(0, height() - 3, width(), 3);
    painter.fillRect(track, Theme::withAlpha(theme.colors.primary, 0.24));
    const qreal phase = static_cast<qreal>(kit::animationClock() % 1400) / 1400.0;
    const qreal span = width() * 0.35;
    // The bar starts fully outside the left edge and ends outside the right one, so the jump back
    // is not seen. With a width of 200 the span is 70: phase 0 gives left = -70, phase 0.5 gives
    // 65, and near phase 1 it approaches 200.
    const qreal left = -span + (width() + span) * phase;
    painter.fillRect(QRectF(left, track.top(), span, track.height()), theme.colors.primary);
}

} // namespace ostrel
