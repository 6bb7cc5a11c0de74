/*
 * Judges URLs by a single string, the scheme, extracted after browser-style cleanup; both yes/no
 * checks call that extraction first and compare its result. Srcset splitting is independent of it
 * and hands back candidate URLs unjudged. No state is kept between calls.
 */
#include "engine/mail/remote_url.h"

namespace ostrel::engine {

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string RemoteUrl::scheme(std::string_view url)
{
    // Browsers drop leading/trailing C0 controls and spaces, and tabs and newlines anywhere.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.remove_suffix(1);
    std::string clean;
    clean.reserve(url.size());
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r')
            clean.push_back(c);
    }
    if (clean.empty())
        return {};
    // Must come before the letter test, which would otherwise return an empty scheme for a leading
    // slash and make "//host" look relative.
    if (clean.size() >= 2 && (clean[0] == '/' || clean[0] == '\\') && (clean[1] == '/' || clean[1] == '\\'))
        return "//";
    if (!isAlpha(clean[0]))
        return {};
    size_t i = 1;
    while (i < clean.size()
           && (isAlpha(clean[i]) || (clean[i] >= '0' && clean[i] <= '9') || clean[i] == '+'
               || clean[i] == '-' || clean[i] == '.'))
        ++i;
    if (i >= clean.size() || clean[i] != ':')
        return {}; // a relative path such as "img/logo.png"
    std::string out;
    for (size_t k = 0; k < i; ++k)
        out.push_back(lowerAscii(clean[k]));
    return out;
}

bool RemoteUrl::isRemote(std::string_view url)
{
    const std::string s = scheme(url);
    // A deny-by-default test: an unknown scheme counts as remote, and so does "//", being neither
    // empty nor listed.
    return !s.empty() && s != "data" && s != "cid" && s != "mid" && s != "about";
}

bool RemoteUrl::isSafeLink(std::string_view url)
{
    const std::string s = scheme(url);
    return s.empty() || s == "//" || s == "http" || s == "https" || s == "mailto" || s == "cid";
}

std::vector<RemoteUrl::SrcsetCandidate> RemoteUrl::parseSrcset(std::string_view value)
{
    std::vector<SrcsetCandidate> candidates;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (isAsciiSpace(value[i]) || value[i] == ','))
            ++i;
        if (i >= value.size())
            break;
        const size_t start = i;
        // The URL ends at whitespace, not at a comma, so commas inside a data: URL survive.
        while (i < value.size() && !isAsciiSpace(value[i]))
            ++i;
        SrcsetCandidate candidate;
        candidate.url = std::string(value.substr(start, i - start));
        // A trailing comma closes the candidate without descriptors: "a.png, b.png 2x" gives
        // "a.png" with none, then "b.png" with "2x".
        if (!candidate.url.empty() && candidate.url.back() == ',') {
            while (!candidate.url.empty() && candidate.url.back() == ',')
                candidate.url.pop_back();
        } else {
            // Commas inside parentheses belong to the descriptor. The comma that ends it is left
            // for the skip at the top of the outer loop.
            int depth = 0;
            const size_t descStart = i;
            while (i < value.size() && (depth > 0 || value[i] != ',')) {
                if (value[i] == '(')
                    ++depth;
                else if (value[i] == ')' && depth > 0)
                    --depth;
                ++i;
            }
            std::string_view desc = value.substr(descStart, i - descStart);
            while (!desc.empty() && isAsciiSpace(desc.front()))
                desc.remove_prefix(1);
            while (!desc.empty() && isAsciiSpace(desc.back()))
                desc.remove_suffix(1);
            candidate.descriptors = std::string(desc);
        }
        if (!candidate.url.empty())
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

} // namespace ostrel::engine
