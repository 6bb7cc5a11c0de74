/*
 * Lays out a page header as one row, a back button and then a title over an optional subtitle, on
 * a background in the theme's surface colour. A click on the button only leaves as backRequested,
 * so the owner of the bar decides what going back means.
 */
#include "features/accounts/presentation/views/page_title_bar.h"

#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

PageTitleBar::PageTitleBar(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page-title-bar"));
    setMinimumHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    auto *back = new IconButton(IconKind::arrowBack, QStringLiteral("Voltar"), this);
    back->setObjectName(QStringLiteral("back"));
    row->addWidget(back);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *titleLabel = new Label(title, TextStyle::titleLarge, Label::Tone::onSurface, this);
    titleLabel->setObjectName(QStringLiteral("page-title"));
    texts->addWidget(titleLabel);
    // Without a subtitle no label is made, so no second line takes up height and a lookup of
    // page-subtitle finds nothing.
    if (!subtitle.isEmpty()) {
        auto *second = new Label(subtitle, TextStyle::bodySmall, Label::Tone::onSurfaceVariant, this);
        second->setObjectName(QStringLiteral("page-subtitle"));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    connect(back, &QAbstractButton::clicked, this, &PageTitleBar::backRequested);
}

void PageTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel
