/*
 * Builds a centred column once, in the constructor, in one of two forms chosen by whether a
 * message was given. The retry action is kept as a member and runs from the button's click, while
 * painting only fills the background from the current theme.
 */
#include "core/views/brand_loading.h"

#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/linear_progress.h"
#include "core/views/ostrel_logo.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

BrandLoading::BrandLoading(std::optional<QString> message, std::function<void()> retry, QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_retry(std::move(retry))
{
    setObjectName(QStringLiteral("brand-loading"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the one added last share the spare height, which keeps the column
    // vertically centred.
    column->addStretch();
    column->addWidget(new OstrelLogo(120, this), 0, Qt::AlignHCenter);
    column->addSpacing(32);
    // The test is whether a message was passed, not whether it has text: an empty string still
    // gives the retry form.
    if (!m_message) {
        auto *bar = new LinearProgress(this);
        bar->setObjectName(QStringLiteral("brand-progress"));
        bar->setFixedWidth(160);
        column->addWidget(bar, 0, Qt::AlignHCenter);
    } else {
        auto *text = new Label(*m_message, TextStyle::bodyLarge, Label::Tone::onSurfaceVariant, this);
        text->setObjectName(QStringLiteral("brand-message"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        column->addSpacing(12);
        auto *button = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"), this);
        button->setObjectName(QStringLiteral("brand-retry"));
        connect(button, &QAbstractButton::clicked, this, [this] {
            // The action defaults to empty, and calling an empty std::function throws.
            if (m_retry)
                m_retry();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

void BrandLoading::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel
