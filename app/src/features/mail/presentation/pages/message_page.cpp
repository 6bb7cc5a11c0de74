/*
 * Puts a fixed bar with a back button and the subject above a message view, all built once from
 * the row's summary. Loading is left to the view, and the page keeps no message state of its own.
 */
#include "features/mail/presentation/pages/message_page.h"

#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "features/mail/presentation/views/message_header.h"
#include "features/mail/presentation/views/message_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

MessagePage::MessagePage(const MailboxScope &scope, QString folder, MessageSummary summary, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("message-page"));
    setAccessibleName(MessageHeader::subjectText(summary.subject));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("message-page-bar"));
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto *back = new IconButton(IconKind::arrowBack, QStringLiteral("Voltar"), bar);
    back->setObjectName(QStringLiteral("message-page-back"));
    back->setAccessibleDescription(QStringLiteral("message-page-back"));
    // The navigator is looked up at the click, because the page is built before it is pushed and
    // has none around it yet.
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    row->addWidget(back);
    // The row's subject: known before the message is loaded.
    auto *title = new Label(MessageHeader::subjectText(summary.subject), TextStyle::titleLarge, Label::Tone::onSurface, bar);
    title->setObjectName(QStringLiteral("message-page-title"));
    title->setWordWrap(false);
    // An ignored width keeps a long subject from dictating the page's minimum width; the label
    // takes what the back button leaves.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    column->addWidget(bar);

    // The summary's own folder wins over `folder`. Both callbacks are empty because the bar above
    // already offers the way back.
    m_view = new MessageView(scope, summary.folder.value_or(folder), summary.uid, {}, {}, this);
    column->addWidget(m_view, 1);
}

void MessagePage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel
