#pragma once

#include "features/compose/domain/entities/draft.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace ostrel {

// The parts of a mailto: link a message is written from. Everything else a link may carry
// (attach, from, in-reply-to, any other header) is left out on purpose: a web page must not be
// able to attach a local file or set headers by handing out a link.
struct MailtoLink
{
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body; // line ends made "\n"

    // Reads "mailto:a@x.com,b@y.com?cc=…&subject=…&body=…": percent-decoded as UTF-8, addresses
    // split at commas, "to=" added after the addresses of the path, names of fields in any
    // case, the first subject and body kept. None when `link` is not a mailto: link or is
    // longer than `maxLength`.
    [[nodiscard]] static std::optional<MailtoLink> parse(QStringView link);

    // A mailto: link that carries these fields only.
    [[nodiscard]] QUrl url() const;

    // The new-message draft the link opens; text that is no address is dropped.
    [[nodiscard]] Draft draft() const;

    static constexpr qsizetype maxLength = 256 * 1024;

    bool operator==(const MailtoLink &) const = default;
};

} // namespace ostrel
