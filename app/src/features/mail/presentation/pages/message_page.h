#pragma once

#include "features/mail/domain/entities/message_summary.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QWidget>

namespace ostrel {

class MessageView;

// A message on a page of its own (narrow window): a title bar with the row's subject, then the
// message view without close or back callbacks.
class MessagePage : public QWidget
{
    Q_OBJECT
public:
    MessagePage(const MailboxScope &scope, QString folder, MessageSummary summary, QWidget *parent = nullptr);

    [[nodiscard]] MessageView *view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessageView *m_view = nullptr;
};

} // namespace ostrel
