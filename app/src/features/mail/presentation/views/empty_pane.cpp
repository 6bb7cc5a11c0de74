/*
 * Builds a mail icon above a one-line hint, both centred horizontally. The equal stretches before
 * and after them share the spare height, so the pair stays in the vertical middle when the pane is
 * resized.
 */
#include "features/mail/presentation/views/empty_pane.h"

#include "core/views/icon_view.h"
#include "core/views/label.h"

#include <QVBoxLayout>

namespace ostrel {

EmptyPane::EmptyPane(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-pane"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *icon = new IconView(IconKind::mail, 64, Label::Tone::outline, this);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto *text = new Label(QStringLiteral("Selecione uma mensagem para ler"), TextStyle::bodyLarge, Label::Tone::outline, this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace ostrel
