/*
 * Builds the draft that a new message, reply, reply to all or forward opens with. A forward takes
 * a header block, the body and the attachment names but no recipients; a reply takes recipients
 * and the quoted body. Both read the body through one function that prefers the plain text and
 * falls back to converted HTML. For a reply to all, the main recipients are settled first, because
 * the copy list leaves out whoever is already among them.
 */
#include "features/compose/domain/usecases/prepare_draft.h"

#include "core/format.h"

#include <QRegularExpression>

namespace ostrel {

namespace {

// Cuts the end only, since leading spaces may be indentation. Text of nothing but white space
// becomes empty.
QString trimRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QString joinWho(const QList<Address> &addresses)
{
    QStringList parts;
    for (const Address &address : addresses)
        parts.append(detail::_who(address));
    return parts.join(QStringLiteral(", "));
}

// Prefers the reply-to addresses over the senders. The user's own address is removed at the end,
// so the result is empty when a message the user sent had no other recipient in `to`.
QList<Address> replyRecipients(const Message &message, const QString &own)
{
    const QList<Address> candidates = detail::_unique(
        message.replyTo.isEmpty() ? message.from : message.replyTo, {});
    // Stays true when there are no candidates, so a message without a sender also falls back to
    // its `to` list.
    bool allOwn = true;
    for (const Address &address : candidates) {
        if (!detail::_same(address.email, own))
            allOwn = false;
    }
    // A reply to a message the user sent goes back to its recipients.
    const QList<Address> chosen = allOwn ? detail::_unique(message.to, {}) : candidates;
    return detail::_unique(chosen, {own});
}

} // namespace

namespace detail {

bool _same(const QString &a, const QString &b)
{
    return a.trimmed().toLower() == b.trimmed().toLower();
}

QList<Address> _unique(const QList<Address> &addresses, const QStringList &exclusions)
{
    // Exclusions are the user's own address and addresses already chosen; surrounding white
    // space in them must not let the user's own address through.
    QStringList seen;
    for (const QString &exclusion : exclusions)
        seen.append(exclusion.trimmed().toLower());
    QList<Address> kept;
    QStringList keptKeys;
    for (const Address &address : addresses) {
        if (address.email.isEmpty())
            continue;
        const QString key = address.email.toLower();
        if (seen.contains(key) || keptKeys.contains(key))
            continue;
        keptKeys.append(key);
        kept.append(address);
    }
    return kept;
}

QString _who(const Address &address)
{
    if (address.name.isEmpty())
        return address.email;
    return address.name + QStringLiteral(" <") + address.email + u'>';
}

// An existing prefix is kept as written, so it does not pile up over a long exchange. With "re:"
// known, "RE: Hello" stays as it is, "Hello" becomes "Re: Hello" and an empty subject gives "Re:"
// alone.
QString _prefixed(const QString &prefix, const QString &subject, const QStringList &known)
{
    const QString trimmed = subject.trimmed();
    const QString lower = trimmed.toLower();
    for (const QString &start : known) {
        if (lower.startsWith(start))
            return trimmed;
    }
    if (!trimmed.isEmpty())
        return prefix + u' ' + trimmed;
    return prefix;
}

QString _quote(const Message &message)
{
    const QString who = message.from.isEmpty() ? QStringLiteral("alguém") : _who(message.from.first());
    const QString date = formatLongDate(message.date);
    // When the date formats to nothing, the line starts with the sender instead of leaving a gap
    // after "Em".
    const QString header = date.isEmpty()
        ? who + QStringLiteral(" escreveu:")
        : QStringLiteral("Em ") + date + QStringLiteral(", ") + who + QStringLiteral(" escreveu:");
    QStringList quoted;
    // Trimming the end first avoids a tail of bare ">" lines. Text that is already quoted gains a
    // level: "> hi" becomes "> > hi".
    for (const QString &line : trimRight(bodyAsText(message)).split(u'\n'))
        quoted.append(line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line);
    return header + u'\n' + quoted.join(u'\n');
}

QString _forwardHeader(const Message &message)
{
    QStringList lines{QStringLiteral("---------- Mensagem encaminhada ----------")};
    if (!message.from.isEmpty())
        lines.append(QStringLiteral("De: ") + _who(message.from.first()));
    if (message.date)
        lines.append(QStringLiteral("Data: ") + formatLongDate(message.date));
    // The subject line is written even when the subject is empty; the lines around it appear only
    // when the message has a value for them.
    lines.append(QStringLiteral("Assunto: ") + message.subject);
    if (!message.to.isEmpty())
        lines.append(QStringLiteral("Para: ") + joinWho(message.to));
    if (!message.cc.isEmpty())
        lines.append(QStringLiteral("Cc: ") + joinWho(message.cc));
    return lines.join(u'\n');
}

} // namespace detail

QString bodyAsText(const Message &message)
{
    // A text body of white space only counts as missing, so the HTML is used instead.
    if (!message.text.trimmed().isEmpty()) {
        QString text = message.text;
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return htmlToText(message.html);
}

// The order of steps matters. Styles and scripts go while their tags still mark where they end,
// and line breaks are made before the remaining tags vanish. Entities are decoded after that, so
// "&lt;b&gt;" survives as the visible text "<b>" instead of being removed as a tag.
// "<p>One</p><p>Two<br>Three</p>" gives three lines.
QString htmlToText(const QString &html)
{
    // The \1 ties the closing tag to the opening one, and the lazy match stops at the first such
    // end, so text between two style blocks is kept.
    static const QRegularExpression styleOrScript(
        QStringLiteral(R"(<(style|script)[^>]*>.*?</\1>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression lineBreak(QStringLiteral(R"(<br\s*/?>)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blockEnd(QStringLiteral(R"(</(p|div|li|tr|h[1-6]|blockquote)>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression blankRun(QStringLiteral(R"(\n{3,})"));

    QString text = html;
    text.remove(styleOrScript);
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.remove(anyTag);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // Last, so that an escaped entity ("&amp;lt;") stays an entity.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // Lines are trimmed before blank runs shrink: a line holding only spaces would otherwise break
    // up a run of line feeds and leave extra empty lines.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = trimRight(line);
    text = lines.join(u'\n');
    text.replace(blankRun, QStringLiteral("\n\n"));
    return text.trimmed();
}

Draft prepareDraft(ComposeMode mode, const Message &message, const QString &ownAddress)
{
    if (mode == ComposeMode::newMessage)
        return Draft::newMessage();
    Draft draft;
    draft.mode = mode;
    draft.source = MessageRef{message.folder, message.uid};
    static const QStringList replyPrefixes{QStringLiteral("re:")};
    static const QStringList forwardPrefixes{QStringLiteral("enc:"), QStringLiteral("fwd:"),
                                             QStringLiteral("fw:")};
    if (mode == ComposeMode::forward) {
        draft.subject = detail::_prefixed(QStringLiteral("Enc:"), message.subject, forwardPrefixes);
        // The leading line feeds leave room for the user's own text above the forwarded message.
        draft.text = QStringLiteral("\n\n") + detail::_forwardHeader(message) + QStringLiteral("\n\n")
            + bodyAsText(message);
        for (const Attachment &attachment : message.attachments)
            draft.forwardedAttachments.append(attachment.filename);
        return draft;
    }
    draft.to = replyRecipients(message, ownAddress);
    if (mode == ComposeMode::replyAll) {
        // For a message from A to the user and B, with C and A in copy, `to` becomes A and `cc`
        // becomes B and C.
        QStringList exclusions{ownAddress};
        for (const Address &address : draft.to)
            exclusions.append(address.email);
        draft.cc = detail::_unique(message.to + message.cc, exclusions);
    }
    draft.subject = detail::_prefixed(QStringLiteral("Re:"), message.subject, replyPrefixes);
    draft.text = QStringLiteral("\n\n") + detail::_quote(message);
    return draft;
}

} // namespace ostrel
