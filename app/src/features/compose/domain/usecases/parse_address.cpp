/*
 * Takes typed text apart into name and address with one pattern, then checks the address with a
 * second; text without angle brackets is checked whole.
 */
#include "features/compose/domain/usecases/parse_address.h"

#include <QRegularExpression>

namespace ostrel {

namespace {

// "\s" is white space in the Unicode sense, like the trimming around it.
const QRegularExpression &_named()
{
    // Group 1 is the name without its quotes, possibly empty; group 2 is what stands between the
    // brackets.
    static const QRegularExpression pattern(QStringLiteral(R"re(^\s*"?([^"<]*?)"?\s*<([^>]+)>\s*$)re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &_email()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@<>,;]+@[^\s@<>,;]+\.[^\s@<>,;]+$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

std::optional<Address> parseAddress(const QString &text)
{
    const QString input = text.trimmed();
    QString name;
    QString candidate = input;
    const QRegularExpressionMatch named = _named().match(input);
    if (named.hasMatch()) {
        name = named.captured(1).trimmed();
        candidate = named.captured(2);
    }
    candidate = candidate.trimmed();
    if (!_email().match(candidate).hasMatch())
        return std::nullopt;
    return Address{name, candidate};
}

} // namespace ostrel
