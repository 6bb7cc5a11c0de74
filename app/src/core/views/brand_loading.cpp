#include "core/views/brand_loading.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

BrandLoading::BrandLoading(std::optional<QString> message, std::function<void()> retry,
                           QWidget *parent)
    : QWidget(parent)
    , m_message(std::move(message))
    , m_retry(std::move(retry))
{
    setObjectName(QStringLiteral("brand-loading"));
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    auto *logo = new QLabel(QStringLiteral("Ostrel Mail"), this);
    logo->setObjectName(QStringLiteral("brand-logo"));
    logo->setAlignment(Qt::AlignCenter);
    QFont font = logo->font();
    font.setPointSize(28);
    logo->setFont(font);
    logo->setMinimumHeight(120);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    if (!m_message) {
        auto *bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("brand-progress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        column->addWidget(bar, 0, Qt::AlignHCenter);
    } else {
        auto *text = new QLabel(*m_message, this);
        text->setObjectName(QStringLiteral("brand-message"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        auto *button = new QPushButton(QStringLiteral("Tentar de novo"), this);
        button->setObjectName(QStringLiteral("brand-retry"));
        button->setAccessibleName(button->text());
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_retry)
                m_retry();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

} // namespace ostrel
