/*
 * Lays out an error-coloured strip with an icon, a sentence naming the mailbox and one button,
 * whose click is passed on as updateRequested. The text is set once in the constructor, so another
 * mailbox needs another banner.
 */
#include "features/mail/presentation/views/password_banner.h"

#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ostrel {

PasswordBanner::PasswordBanner(const QString &mailbox, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("password-banner"));
    const QString text = QStringLiteral("A senha de ") + mailbox
                         + QStringLiteral(" mudou. Atualize para voltar a receber os e-mails dela.");
    setAccessibleName(text);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(12);
    auto *icon = new IconView(IconKind::lockReset, 24, Label::Tone::error, this);
    layout->addWidget(icon);
    auto *label = new Label(text, TextStyle::bodyMedium, Label::Tone::onSurface, this);
    label->setObjectName(QStringLiteral("password-banner-text"));
    label->setWordWrap(true);
    // Stretch 1 gives the text the spare width, which keeps the button at the right edge and lets
    // a long mailbox name wrap.
    layout->addWidget(label, 1);
    auto *update = new Button(Button::Variant::filled, QStringLiteral("Atualizar senha"), this);
    update->setObjectName(QStringLiteral("password-banner-update"));
    connect(update, &Button::clicked, this, &PasswordBanner::updateRequested);
    layout->addWidget(update);
}

void PasswordBanner::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = Theme::of(this).colors;
    QPainter painter(this);
    painter.fillRect(rect(), c.errorContainer);
    // A one-pixel line on the last row, drawn after the fill so that it stays visible: at height
    // 56 it sits at y = 55.
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.outlineVariant);
}

} // namespace ostrel
