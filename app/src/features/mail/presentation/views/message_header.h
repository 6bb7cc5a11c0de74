#pragma once

#include "features/compose/domain/entities/compose_mode.h"
#include "features/mail/domain/entities/message.h"

#include <QWidget>

namespace ostrel {

// The subject with the reply, reply-to-all and forward buttons, then who wrote the message,
// to whom, and when.
class MessageHeader : public QWidget
{
    Q_OBJECT
public:
    explicit MessageHeader(const Message &message, QWidget *parent = nullptr);

    // "(sem assunto)" for an empty subject.
    [[nodiscard]] static QString subjectText(const QString &subject);

signals:
    void compose(ComposeMode mode);
};

} // namespace ostrel
