#pragma once

#include <string_view>

namespace ostrel::engine {

// Syntax checks for short fields that come from clients. Hand-written scanners with length
// bounds: no backtracking, no recursion, linear in the input whatever it holds.
class FieldSyntax
{
public:
    static constexpr std::size_t kMaxAddress = 320; // 64 local + "@" + 255 domain
    static constexpr std::size_t kMaxLocalPart = 64;
    static constexpr std::size_t kMaxDomain = 255;
    static constexpr std::size_t kMaxContentType = 255;

    // name@domain.tld in lower case: local part of [a-z0-9._%+-], domain of at least two
    // labels of [a-z0-9-].
    [[nodiscard]] static bool isAddress(std::string_view text);
    // A sender rule: an address (any non-space characters but "@" around one "@", a dot in
    // the domain) or "@domain.tld".
    [[nodiscard]] static bool isSenderRule(std::string_view text);
    // type/subtype of MIME token characters.
    [[nodiscard]] static bool isContentType(std::string_view text);
    // "#RRGGBB".
    [[nodiscard]] static bool isHexColor(std::string_view text);
    // "H:MM" or "HH:MM" (digits only; ranges are the caller's).
    [[nodiscard]] static bool isClockTime(std::string_view text);
};

} // namespace ostrel::engine
