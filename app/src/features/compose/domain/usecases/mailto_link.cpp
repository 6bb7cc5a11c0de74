/*
 * Turns a mailto: link into address, subject and body fields, writes such fields back as a link,
 * and builds a new-message draft from them. Parsing cuts the still encoded text at its separators
 * and percent-decodes the pieces afterwards, so an encoded comma or ampersand stays part of its
 * value. Decoded header values are then brought to one line, while the body keeps line feeds and
 * tabs. Address texts are checked only when the draft is built.
 */
#include "features/compose/domain/usecases/mailto_link.h"

#include "features/compose/domain/usecases/parse_address.h"

#include <QByteArray>

namespace ostrel {

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for any other character, which is how the
// decoder recognises a "%" that starts no escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is (QByteArray's decoder would turn it into
// some byte); bytes that are not UTF-8 become replacement characters.
QString decoded(QStringView part)
{
    // Works on bytes because one character can take several escapes: "%C3%A9" must become two
    // bytes side by side before fromUtf8 can read them as "é".
    const QByteArray bytes = part.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied as it is. "%2C" gives 2
        // * 16 + 12 = 44, a comma.
        if (bytes[i] == '%' && i + 2 < bytes.size() && hexValue(bytes[i + 1]) >= 0 && hexValue(bytes[i + 2]) >= 0) {
            out += char(hexValue(bytes[i + 1]) * 16 + hexValue(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

// A header line: no line breaks (they would start another header), no other control
// characters.
QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            line += u' ';
        else if (c.category() != QChar::Other_Control)
            line += c;
    }
    return line.trimmed();
}

QString bodyText(const QString &text)
{
    // "\r\n" goes first so that it stays one line end; replacing single "\r" first would make two
    // of it.
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\r', u'\n');
    body.removeIf([](QChar c) { return c.category() == QChar::Other_Control && c != u'\n' && c != u'\t'; });
    return body;
}

// Addresses are separated by literal commas; one inside a name comes percent-encoded.
void addAddresses(QStringList &into, QStringView raw)
{
    for (QStringView piece : raw.split(u',')) {
        const QString address = oneLine(decoded(piece));
        if (!address.isEmpty())
            into << address;
    }
}

// Each address is encoded by itself and joined with literal commas, so a comma inside one becomes
// "%2C" and cannot be taken for a separator when the link is parsed again.
QByteArray encodedAddresses(const QStringList &addresses)
{
    QByteArray joined;
    for (const QString &address : addresses) {
        if (!joined.isEmpty())
            joined += ',';
        joined += QUrl::toPercentEncoding(address, "@");
    }
    return joined;
}

QList<Address> parsedAddresses(const QStringList &texts)
{
    QList<Address> addresses;
    for (const QString &text : texts) {
        if (const std::optional<Address> address = parseAddress(text))
            addresses << *address;
    }
    return addresses;
}

} // namespace

std::optional<MailtoLink> MailtoLink::parse(QStringView link)
{
    link = link.trimmed();
    static constexpr QStringView scheme = u"mailto:";
    if (link.size() > maxLength || !link.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    QStringView rest = link.mid(scheme.size());
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    const QStringView path = question >= 0 ? rest.left(question) : rest;
    const QStringView query = question >= 0 ? rest.mid(question + 1) : QStringView();

    MailtoLink result;
    addAddresses(result.to, path);
    // Flags rather than a test for empty text: a first "subject=" without a value still counts,
    // and a later subject is ignored.
    bool haveSubject = false;
    bool haveBody = false;
    for (QStringView field : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = field.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = decoded(field.left(equals)).trimmed().toLower();
        // Only the first "=" separates name and value, so "body=a=b" gives the body "a=b".
        const QStringView value = field.mid(equals + 1);
        if (name == QLatin1String("to")) {
            addAddresses(result.to, value);
        } else if (name == QLatin1String("cc")) {
            addAddresses(result.cc, value);
        } else if (name == QLatin1String("bcc")) {
            addAddresses(result.bcc, value);
        } else if (name == QLatin1String("subject") && !haveSubject) {
            result.subject = oneLine(decoded(value));
            haveSubject = true;
        } else if (name == QLatin1String("body") && !haveBody) {
            result.body = bodyText(decoded(value));
            haveBody = true;
        }
    }
    return result;
}

QUrl MailtoLink::url() const
{
    QByteArray text = "mailto:" + encodedAddresses(to);
    QList<QByteArray> fields;
    if (!cc.isEmpty())
        fields << "cc=" + encodedAddresses(cc);
    if (!bcc.isEmpty())
        fields << "bcc=" + encodedAddresses(bcc);
    if (!subject.isEmpty())
        fields << "subject=" + QUrl::toPercentEncoding(subject);
    if (!body.isEmpty()) {
        // The body holds "\n" alone and goes out as "%0D%0A"; bodyText reverses this on parsing. A
        // body that already held "\r\n" would get a second "\r".
        QString crlf = body;
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        fields << "body=" + QUrl::toPercentEncoding(crlf);
    }
    if (!fields.isEmpty())
        text += '?' + fields.join('&');
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

Draft MailtoLink::draft() const
{
    Draft draft = Draft::newMessage();
    draft.to = parsedAddresses(to);
    draft.cc = parsedAddresses(cc);
    draft.bcc = parsedAddresses(bcc);
    draft.subject = subject;
    draft.text = body;
    return draft;
}

} // namespace ostrel
