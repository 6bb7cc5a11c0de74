/*
 * Builds the whole header once, in the constructor, from a message that is read there and not
 * kept. Every text goes through one helper that makes it wrapping, selectable and plain, and rows
 * with nothing to show are left out. The buttons do no work of their own: each emits compose with
 * its mode, and the listener decides what happens.
 */
#include "features/mail/presentation/views/message_header.h"

#include "core/format.h"
#include "core/views/avatar.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

namespace ostrel {

namespace {

Label *selectable(const QString &text, TextStyle style, Label::Tone tone, const QString &name, QWidget *parent)
{
    auto *label = new Label(text, style, tone, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    // Subjects and names come from the message, so something like "<b>" in them must appear as
    // typed instead of being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Display names in the order of the message, parted by a comma and a space: "Ana" and "Rui" give
// "Ana, Rui". An empty list gives an empty text, which the callers avoid by testing first.
QString joined(const QList<Address> &addresses)
{
    QStringList names;
    for (const Address &address : addresses)
        names << address.display();
    return names.join(QStringLiteral(", "));
}

} // namespace

QString MessageHeader::subjectText(const QString &subject)
{
    return subject.isEmpty() ? QStringLiteral("(sem assunto)") : subject;
}

MessageHeader::MessageHeader(const Message &message, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("message-header"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    auto *subject = selectable(subjectText(message.subject), TextStyle::titleLarge, Label::Tone::onSurface,
                               QStringLiteral("message-subject"), this);
    // The stretch gives the subject all the spare width, so a long one wraps while the buttons
    // keep their size at the top right.
    top->addWidget(subject, 1);
    // The tooltip is text for the user; the name serves as object name and accessible description
    // and stays plain ASCII.
    const struct
    {
        ComposeMode mode;
        IconKind icon;
        const char *tooltip;
        const char *name;
    } buttons[] = {
        {ComposeMode::reply, IconKind::reply, "Responder", "reply"},
        {ComposeMode::replyAll, IconKind::replyAll, "Responder a todos", "reply-all"},
        {ComposeMode::forward, IconKind::forward, "Encaminhar", "forward"},
    };
    for (const auto &b : buttons) {
        auto *button = new IconButton(b.icon, QString::fromUtf8(b.tooltip), this);
        button->setObjectName(QLatin1String(b.name));
        button->setAccessibleDescription(QLatin1String(b.name));
        // The mode is copied into the lambda because b refers to an array that is gone once the
        // constructor returns.
        connect(button, &QAbstractButton::clicked, this, [this, mode = b.mode] { emit compose(mode); });
        top->addWidget(button, 0, Qt::AlignTop);
    }
    column->addLayout(top);

    // Only the first sender is shown, and a message without one is valid: it gets "(sem
    // remetente)" and a "?" avatar.
    const std::optional<Address> sender =
        message.from.isEmpty() ? std::nullopt : std::optional<Address>(message.from.first());
    auto *who = new QHBoxLayout;
    who->setSpacing(12);
    const QString display = sender ? sender->display() : QString();
    // The "?" also covers a sender whose display text is empty, so the avatar is never given an
    // empty name.
    auto *avatar = new Avatar(sender ? (display.isEmpty() ? QStringLiteral("?") : display) : QStringLiteral("?"), 40, this);
    avatar->setObjectName(QStringLiteral("message-avatar"));
    who->addWidget(avatar, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *name = selectable(sender ? display : QStringLiteral("(sem remetente)"), TextStyle::titleSmall,
                            Label::Tone::onSurface, QStringLiteral("message-sender"), this);
    lines->addWidget(name);
    // The address gets a line of its own only when the sender has a name.
    if (sender && !sender->name.isEmpty())
        lines->addWidget(selectable(sender->email, TextStyle::bodySmall, Label::Tone::onSurfaceVariant,
                                    QStringLiteral("message-sender-address"), this));
    if (!message.to.isEmpty())
        lines->addWidget(selectable(QStringLiteral("Para: ") + joined(message.to), TextStyle::bodySmall,
                                    Label::Tone::onSurfaceVariant, QStringLiteral("message-to"), this));
    if (!message.cc.isEmpty())
        lines->addWidget(selectable(QStringLiteral("Cc: ") + joined(message.cc), TextStyle::bodySmall,
                                    Label::Tone::onSurfaceVariant, QStringLiteral("message-cc"), this));
    who->addLayout(lines, 1);
    auto *date = selectable(formatLongDate(message.date), TextStyle::bodySmall, Label::Tone::onSurfaceVariant,
                            QStringLiteral("message-date"), this);
    // Undoes the wrapping set by the helper: the names beside it take the spare width, and a
    // wrapping date could be squeezed onto several lines.
    date->setWordWrap(false);
    who->addWidget(date, 0, Qt::AlignTop);
    column->addLayout(who);
}

} // namespace ostrel
