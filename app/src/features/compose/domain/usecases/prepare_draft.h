#pragma once

#include "features/compose/domain/entities/compose_mode.h"
#include "features/compose/domain/entities/draft.h"
#include "features/mail/domain/entities/address.h"
#include "features/mail/domain/entities/message.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel {

// The draft a reply, reply to all or forward of `message` opens with; `ownAddress` is the
// sending mailbox's address (or empty). A new message gives the empty draft.
[[nodiscard]] Draft prepareDraft(ComposeMode mode, const Message &message, const QString &ownAddress);

// The message's text body (line ends made "\n"), or its HTML turned into text.
[[nodiscard]] QString bodyAsText(const Message &message);

// Plain text from mail HTML: block ends become line breaks, tags go, the common entities are
// decoded, blank runs shrink to one empty line.
[[nodiscard]] QString htmlToText(const QString &html);

namespace detail {

// "> "-quoted body under an "Em …, … escreveu:" line.
[[nodiscard]] QString _quote(const Message &message);
// The "Mensagem encaminhada" block naming sender, date, subject and recipients.
[[nodiscard]] QString _forwardHeader(const Message &message);
// "Name <address>", or the address alone.
[[nodiscard]] QString _who(const Address &address);
// The subject with `prefix` in front unless it already starts with one of `known`
// (lower-case).
[[nodiscard]] QString _prefixed(const QString &prefix, const QString &subject,
                                const QStringList &known);
// The addresses in order without empty ones, repeats or the excluded ones, compared by
// lower-cased e-mail address.
[[nodiscard]] QList<Address> _unique(const QList<Address> &addresses, const QStringList &exclusions);
// Same address, ignoring case and surrounding white space.
[[nodiscard]] bool _same(const QString &a, const QString &b);

} // namespace detail

} // namespace ostrel
