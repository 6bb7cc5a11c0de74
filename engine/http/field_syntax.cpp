#include "engine/http/field_syntax.h"

#include <algorithm>

namespace ostrel::engine {

namespace {

// Explicit ranges, unlike the <cctype> functions, do not depend on the locale and are well defined
// for negative char values.
bool isLowerAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A domain of two or more non-empty labels separated by dots, each of the allowed characters.
template <typename Allowed>
bool isDomain(std::string_view domain, Allowed allowed)
{
    if (domain.empty() || domain.size() > FieldSyntax::kMaxDomain)
        return false;
    std::size_t labels = 0;
    std::size_t start = 0;
    // "mail.example.com" yields three labels. "a..com" and "example.com." both reach an empty
    // label and fail, while "localhost" ends with one label and fails the final count.
    while (true) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), allowed))
            return false;
        ++labels;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return labels >= 2;
}

bool isMimeToken(std::string_view token)
{
    static constexpr std::string_view extra = "!#$&^_.+-";
    // Two tokens of 127 characters and the slash make 255, exactly kMaxContentType.
    return !token.empty() && token.size() <= 127 && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || extra.find(c) != std::string_view::npos;
    });
}

} // namespace

bool FieldSyntax::isAddress(std::string_view text)
{
    if (text.size() > kMaxAddress)
        return false;
    const std::size_t at = text.find('@');
    // The index of "@" is also the length of the local part: 0 means it is empty, 64 passes and 65
    // fails.
    if (at == std::string_view::npos || at == 0 || at > kMaxLocalPart)
        return false;
    static constexpr std::string_view localExtra = "._%+-";
    const std::string_view local = text.substr(0, at);
    if (!std::all_of(local.begin(), local.end(),
                     [](char c) { return isLowerAlnum(c) || localExtra.find(c) != std::string_view::npos; }))
        return false;
    return isDomain(text.substr(at + 1), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

bool FieldSyntax::isSenderRule(std::string_view text)
{
    if (text.size() > kMaxAddress)
        return false;
    const std::size_t at = text.find('@');
    // Unlike in isAddress(), index 0 is accepted, which admits "@example.com".
    if (at == std::string_view::npos || at > kMaxLocalPart)
        return false;
    const std::string_view local = text.substr(0, at);
    if (std::any_of(local.begin(), local.end(), isSpace))
        return false;
    return isDomain(text.substr(at + 1), [](char c) { return c != '@' && !isSpace(c); });
}

bool FieldSyntax::isContentType(std::string_view text)
{
    if (text.size() > kMaxContentType)
        return false;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    // Parameters are refused: "text/html; charset=utf-8" fails at the semicolon. A second slash
    // fails in the subtype.
    return isMimeToken(text.substr(0, slash)) && isMimeToken(text.substr(slash + 1));
}

bool FieldSyntax::isHexColor(std::string_view text)
{
    return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
               return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool FieldSyntax::isClockTime(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon != 1 && colon != 2)
        return false;
    // "9:05" has its colon at 1 and size 4, "09:05" at 2 and size 5. This test also keeps the two
    // reads after the colon in bounds.
    if (text.size() != colon + 3)
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), isDigit) && isDigit(text[colon + 1])
        && isDigit(text[colon + 2]);
}

} // namespace ostrel::engine
