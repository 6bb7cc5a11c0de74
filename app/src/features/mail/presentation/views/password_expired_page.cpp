/*
 * Builds a centred column with an icon, a title naming the mailbox, a short explanation and two
 * buttons. The page holds no state and does no work itself: the clicks leave as updateRequested
 * and retryRequested, and the owner decides what follows.
 */
#include "features/mail/presentation/views/password_expired_page.h"

#include "core/views/button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrel {

PasswordExpiredPage::PasswordExpiredPage(const QString &mailbox, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("password-expired"));
    auto *outer = new QHBoxLayout(this);
    auto *column = new QWidget(this);
    column->setMaximumWidth(420);
    outer->addStretch();
    // The column has the stretch factor and the spacers beside it have none, so it takes the width
    // first, up to its maximum of 420. What remains is shared by the two sides: a page 1000 wide
    // leaves 290 on each.
    outer->addWidget(column, 1);
    outer->addStretch();

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // This stretch and the one after the last button share the spare height, which keeps the block
    // vertically centred.
    layout->addStretch();
    layout->addWidget(new IconView(IconKind::lockReset, 56, Label::Tone::primary, column), 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto *title = new Label(QStringLiteral("A senha de ") + mailbox + QStringLiteral(" mudou"), TextStyle::titleLarge,
                            Label::Tone::onSurface, column);
    title->setObjectName(QStringLiteral("password-expired-title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(8);
    auto *text = new Label(QStringLiteral("Informe a senha nova para continuar usando esta caixa."), TextStyle::bodyMedium,
                           Label::Tone::onSurfaceVariant, column);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(20);
    auto *update = new Button(Button::Variant::filled, QStringLiteral("Atualizar senha"), column);
    update->setObjectName(QStringLiteral("password-expired-update"));
    connect(update, &Button::clicked, this, &PasswordExpiredPage::updateRequested);
    layout->addWidget(update, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto *retry = new Button(Button::Variant::text, QStringLiteral("Tentar de novo"), column);
    retry->setObjectName(QStringLiteral("password-expired-retry"));
    // Retrying emits its own signal, apart from updating, so the owner can tell the two requests
    // apart.
    connect(retry, &Button::clicked, this, &PasswordExpiredPage::retryRequested);
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
}

} // namespace ostrel
