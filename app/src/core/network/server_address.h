#pragma once

#include <QString>
#include <QUrl>

namespace ostrel {

// The origin of the mail service the program talks to, as the user gave it. Tokens and mail
// cross this connection: plain http is accepted only to this computer itself (the reference
// engine during development); anything else must be https.
struct ServerAddress
{
    QUrl url;      // the origin, when accepted
    QString error; // why not, in words for the user, when refused

    [[nodiscard]] bool accepted() const { return error.isEmpty(); }

    // Reads "https://host[:port]" or, for a loopback host, "http://…". Paths, queries,
    // fragments and user names are refused: the service is an origin.
    [[nodiscard]] static ServerAddress check(const QString &text);
};

} // namespace ostrel
