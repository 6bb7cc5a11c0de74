#include "engine/mail/html_depth_guard.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ostrel::engine {

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

template <size_t N>
bool inList(const std::array<std::string_view, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Never hold children.
constexpr std::array<std::string_view, 18> kVoid = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
    "track", "wbr", "basefont", "bgsound", "frame", "keygen",
};

// Close an open element of their own kind (or are ignored) instead of nesting.
constexpr std::array<std::string_view, 16> kSelfClosing = {
    "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "thead", "tfoot",
    "rb", "rt", "rp", "rtc",
};

// Their content is text up to their end tag.
constexpr std::array<std::string_view, 9> kRawText = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext",
};

// The parser's "special" elements. An end tag of an ordinary element (span, b, font, …) that
// meets one of these before its start tag is ignored, so "<span><div></span>" nests deeper
// with every repetition; an end tag of a special element stops only at a scope boundary below.
constexpr std::array<std::string_view, 85> kSpecial = {
    "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
    "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
    "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
    "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
    "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed",
    "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script", "search",
    "section", "select", "source", "style", "summary", "table", "tbody", "td", "template",
    "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp",
    // SVG and MathML elements the parser treats the same way.
    "foreignobject", "desc",
};

// An end tag does not reach past these (the parser's "scope" boundaries): "</div>" inside an
// open <object> is ignored, so "<div><object></div>" nests deeper with every repetition.
constexpr std::array<std::string_view, 12> kScopeBoundaries = {
    "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
    "foreignobject", "desc", "annotation-xml",
};

// How far down the open elements an end tag looks for its start tag.
constexpr size_t kEndTagReach = 64;

} // namespace

bool HtmlDepthGuard::tooDeep(std::string_view html, size_t limit)
{
    // What an end tag needs to know of each open element, worked out once when it opens.
    struct Open
    {
        std::string name;
        bool special = false;
        bool boundary = false;
    };
    std::vector<Open> open;
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos || lt + 1 >= html.size())
            break;
        i = lt + 1;
        if (html.compare(i, 3, "!--") == 0) {
            const size_t end = html.find("-->", i + 3);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = html[i] == '/';
        if (closing)
            ++i;
        if (i >= html.size() || !isAlpha(html[i]))
            continue;
        std::string name;
        while (i < html.size() && html[i] != '>' && html[i] != '/' && html[i] != ' ' && html[i] != '\t'
               && html[i] != '\n' && html[i] != '\r' && html[i] != '\f')
            name.push_back(lower(html[i++]));
        if (closing) {
            const size_t reach = std::min(open.size(), kEndTagReach);
            const bool special = inList(kSpecial, name);
            for (size_t k = 1; k <= reach; ++k) {
                const Open &candidate = open[open.size() - k];
                if (candidate.name == name) {
                    open.resize(open.size() - k);
                    break;
                }
                if (candidate.boundary || (!special && candidate.special))
                    break;
            }
            continue;
        }
        if (inList(kVoid, name) || inList(kSelfClosing, name))
            continue;
        if (inList(kRawText, name)) {
            if (name == "plaintext")
                break;
            // Skip to the matching end tag, letter case ignored.
            const std::string endTag = "</" + name;
            size_t at = i;
            for (;;) {
                at = html.find("</", at);
                if (at == std::string_view::npos) {
                    i = html.size();
                    break;
                }
                bool match = at + endTag.size() <= html.size();
                for (size_t k = 2; match && k < endTag.size(); ++k)
                    match = lower(html[at + k]) == endTag[k];
                if (match) {
                    i = at + endTag.size();
                    break;
                }
                at += 2;
            }
            continue;
        }
        const bool special = inList(kSpecial, name);
        const bool boundary = inList(kScopeBoundaries, name);
        open.push_back({std::move(name), special, boundary});
        if (open.size() > limit)
            return true;
    }
    return false;
}

std::string HtmlDepthGuard::plainText(std::string_view html)
{
    std::string out;
    out.reserve(html.size() / 2);
    bool inTag = false;
    for (char c : html) {
        if (inTag)
            inTag = c != '>';
        else if (c == '<')
            inTag = true;
        else
            out.push_back(c);
    }
    return out;
}

std::string HtmlDepthGuard::textOnly(std::string_view html)
{
    std::string out;
    for (char c : plainText(html)) {
        if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace ostrel::engine
