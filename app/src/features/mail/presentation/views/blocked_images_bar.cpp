/*
 * Lays out an icon, a sentence with the number of blocked images and one or two text buttons on a
 * rounded background. The buttons just emit showImages or trustSender; showing the images and
 * remembering the sender is up to whoever connects to those signals. The visible text and the
 * accessible name both come from sentence(), so they agree.
 */
#include "features/mail/presentation/views/blocked_images_bar.h"

#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "core/views/flow_layout.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

BlockedImagesBar::BlockedImagesBar(qint64 count, const std::optional<QString> &sender, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("images-blocked"));
    setAccessibleName(sentence(count));
    auto *row = new FlowLayout(this, 8, 8);
    row->setContentsMargins(12, 6, 8, 6);
    row->addWidget(new IconView(IconKind::hideImage, 20, Label::Tone::onSurfaceVariant, this));
    auto *text = new Label(sentence(count), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant, this);
    text->setObjectName(QStringLiteral("images-blocked-text"));
    text->setWordWrap(true);
    row->addWidget(text);
    auto *show = new Button(Button::Variant::text, QStringLiteral("Mostrar imagens"), this);
    show->setObjectName(QStringLiteral("show-images"));
    show->setAccessibleDescription(QStringLiteral("show-images"));
    row->addWidget(show);
    connect(show, &QAbstractButton::clicked, this, &BlockedImagesBar::showImages);
    if (sender) {
        auto *trust = new Button(Button::Variant::text, QStringLiteral("Sempre mostrar de ") + *sender, this);
        trust->setObjectName(QStringLiteral("trust-images"));
        trust->setAccessibleDescription(QStringLiteral("trust-images"));
        row->addWidget(trust);
        // The lambda keeps its own copy of the address, because `sender` is a reference that may
        // no longer be valid when the click comes.
        connect(trust, &QAbstractButton::clicked, this, [this, address = *sender] { emit trustSender(address); });
    }
}

QString BlockedImagesBar::sentence(qint64 count)
{
    // Only exactly 1 takes the singular, so 0 reads "0 imagens externas…"; the number has no
    // thousands separator.
    if (count == 1)
        return QStringLiteral("1 imagem externa bloqueada para proteger sua privacidade.");
    return QString::number(count) + QStringLiteral(" imagens externas bloqueadas para proteger sua privacidade.");
}

// Fills just the rounded shape; the corners outside the 12 px radius keep what lies behind the
// bar.
void BlockedImagesBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, Theme::of(this).colors.surfaceContainerHigh);
}

} // namespace ostrel
