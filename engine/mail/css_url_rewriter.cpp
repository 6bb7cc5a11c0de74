#include "engine/mail/css_url_rewriter.h"

#include "engine/mail/remote_url.h"
#include "engine/mail/utf8.h"

#include <algorithm>
#include <vector>

namespace ostrel::engine {

namespace {

struct Span
{
    size_t start;
    size_t end;
};

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isNewline(char c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || isNewline(c);
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-';
}

std::string lower(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

void appendCodePoint(std::string &out, unsigned long cp)
{
    // CSS reads an escaped NUL (and anything out of range) as U+FFFD.
    Utf8::append(out, cp == 0 || cp > 0x10FFFF ? char32_t(0xFFFD) : static_cast<char32_t>(cp));
}

// "https://…", "//host/…" or another scheme followed by "//": what a string must look like
// to be taken for an address even where CSS does not read it as one.
bool looksLikeWebAddress(std::string_view value)
{
    const std::string scheme = RemoteUrl::scheme(value);
    return scheme == "//" || scheme == "http" || scheme == "https"
        || (RemoteUrl::isRemote(value) && value.find("//") != std::string_view::npos);
}

class Scanner
{
public:
    explicit Scanner(std::string_view css) : m_css(css) {}

    CssUrlRewriter::Result run(bool keep)
    {
        while (m_pos < m_css.size())
            step();
        // Functions left open at the end of the text run to its end.
        while (!m_frames.empty())
            closeFrame(m_css.size());

        CssUrlRewriter::Result result;
        result.remote = m_remote;
        if (keep || m_spans.empty()) {
            result.css = std::string(m_css);
            return result;
        }
        std::sort(m_spans.begin(), m_spans.end(), [](const Span &a, const Span &b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        size_t at = 0;
        for (const Span &span : m_spans) {
            if (span.start < at)
                continue; // inside a span already replaced
            result.css.append(m_css.substr(at, span.start - at));
            // Keep tokens apart: "a" + "none" + "b" must not fuse into one identifier.
            if (!result.css.empty() && isNameChar(result.css.back()))
                result.css.push_back(' ');
            result.css.append("none");
            // An escape after it would continue the name too: "none\75 rl(" must not become
            // the function "noneurl(", which reads what follows differently.
            if (span.end < m_css.size() && (isNameChar(m_css[span.end]) || startsEscape(span.end)))
                result.css.push_back(' ');
            at = span.end;
        }
        result.css.append(m_css.substr(std::min(at, m_css.size())));
        return result;
    }

private:
    struct Frame
    {
        std::string name; // lower-case function name
        size_t start;
        bool remote = false;
    };

    bool startsEscape(size_t i) const
    {
        return i + 1 < m_css.size() && m_css[i] == '\\' && !isNewline(m_css[i + 1]);
    }

    bool startsIdent(size_t i) const
    {
        if (i >= m_css.size())
            return false;
        const char c = m_css[i];
        if (c == '-') {
            return i + 1 < m_css.size()
                && (isNameStart(m_css[i + 1]) || m_css[i + 1] == '-' || startsEscape(i + 1));
        }
        return isNameStart(c) || startsEscape(i);
    }

    // Consumes an escape (the backslash is at m_pos) and appends what it stands for.
    void consumeEscape(std::string &out)
    {
        ++m_pos; // backslash
        if (m_pos >= m_css.size()) {
            appendCodePoint(out, 0xFFFD);
            return;
        }
        if (isHex(m_css[m_pos])) {
            unsigned long cp = 0;
            int digits = 0;
            while (m_pos < m_css.size() && digits < 6 && isHex(m_css[m_pos])) {
                const char c = m_css[m_pos++];
                cp = cp * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                ++digits;
            }
            if (m_pos < m_css.size() && isWhitespace(m_css[m_pos])) {
                if (m_css[m_pos] == '\r' && m_pos + 1 < m_css.size() && m_css[m_pos + 1] == '\n')
                    ++m_pos;
                ++m_pos;
            }
            appendCodePoint(out, cp);
            return;
        }
        out.push_back(m_css[m_pos++]);
    }

    std::string consumeName()
    {
        std::string name;
        while (m_pos < m_css.size()) {
            if (isNameChar(m_css[m_pos]))
                name.push_back(m_css[m_pos++]);
            else if (startsEscape(m_pos))
                consumeEscape(name);
            else
                break;
        }
        return name;
    }

    // A quoted string; m_pos is at the opening quote. Returns its value.
    std::string consumeString()
    {
        const char quote = m_css[m_pos++];
        std::string value;
        while (m_pos < m_css.size()) {
            const char c = m_css[m_pos];
            if (c == quote) {
                ++m_pos;
                break;
            }
            if (isNewline(c))
                break; // a bad string ends at the line break
            if (c == '\\') {
                if (m_pos + 1 < m_css.size() && isNewline(m_css[m_pos + 1])) {
                    m_pos += 2;
                    continue;
                }
                consumeEscape(value);
                continue;
            }
            value.push_back(c);
            ++m_pos;
        }
        return value;
    }

    // The rest of an unquoted url(…), m_pos just after "(" and any whitespace. Returns the value;
    // m_pos ends after the closing parenthesis (or at the end of the text).
    std::string consumeUrlRest()
    {
        std::string value;
        while (m_pos < m_css.size()) {
            const char c = m_css[m_pos];
            if (c == ')') {
                ++m_pos;
                break;
            }
            if (c == '\\' && startsEscape(m_pos)) {
                consumeEscape(value);
                continue;
            }
            // Whitespace, quotes or "(" make a bad url; it still runs to the ")" and we still
            // look at it, to be safe.
            value.push_back(c);
            ++m_pos;
        }
        return value;
    }

    void skipWhitespace()
    {
        while (m_pos < m_css.size() && isWhitespace(m_css[m_pos]))
            ++m_pos;
    }

    void found(const std::string &url, Span span)
    {
        if (!RemoteUrl::isRemote(url))
            return;
        ++m_remote;
        m_spans.push_back(span);
    }

    void openFrame(std::string name, size_t start)
    {
        if (name == "attr")
            m_attrFrames.push_back(m_frames.size());
        m_frames.push_back({std::move(name), start, false});
    }

    void closeFrame(size_t end)
    {
        if (!m_attrFrames.empty() && m_attrFrames.back() == m_frames.size() - 1)
            m_attrFrames.pop_back();
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (frame.remote)
            m_spans.push_back({frame.start, end});
    }

    void step()
    {
        const char c = m_css[m_pos];
        if (c == '/' && m_pos + 1 < m_css.size() && m_css[m_pos + 1] == '*') {
            const size_t end = m_css.find("*/", m_pos + 2);
            m_pos = end == std::string_view::npos ? m_css.size() : end + 2;
            return;
        }
        if (c == '"' || c == '\'') {
            const size_t start = m_pos;
            const std::string value = consumeString();
            onString(value, {start, m_pos});
            return;
        }
        if (c == '@' && startsIdent(m_pos + 1)) {
            ++m_pos;
            m_inImport = lower(consumeName()) == "import";
            return;
        }
        if (c == ';' || c == '{' || c == '}') {
            m_inImport = false;
            ++m_pos;
            return;
        }
        if (c == '(') {
            openFrame("", m_pos);
            ++m_pos;
            return;
        }
        if (c == ')') {
            ++m_pos;
            if (!m_frames.empty())
                closeFrame(m_pos);
            return;
        }
        if (startsIdent(m_pos)) {
            const size_t start = m_pos;
            const std::string name = lower(consumeName());
            if (m_pos < m_css.size() && m_css[m_pos] == '(') {
                ++m_pos;
                if (name == "url") {
                    skipWhitespace();
                    if (m_pos < m_css.size() && (m_css[m_pos] == '"' || m_css[m_pos] == '\'')) {
                        openFrame(name, start);
                        return;
                    }
                    const std::string value = consumeUrlRest();
                    found(value, {start, m_pos});
                    return;
                }
                openFrame(name, start);
                return;
            }
            if (name == "url" && !m_attrFrames.empty()) {
                // attr(name url) loads whatever the attribute holds: treat it as remote.
                Frame &attr = m_frames[m_attrFrames.back()];
                if (!attr.remote)
                    ++m_remote;
                attr.remote = true;
            }
            return;
        }
        if (c == '\\') {
            ++m_pos;
            if (m_pos < m_css.size())
                ++m_pos;
            return;
        }
        ++m_pos;
    }

    void onString(const std::string &value, Span span)
    {
        if (m_frames.empty()) {
            // A plain string (content: "…") is no URL by itself, but a custom property can
            // hand it to image-set() or another function that loads it: one that looks like
            // an address of the web goes too.
            if (m_inImport || looksLikeWebAddress(value))
                found(value, span);
            return;
        }
        if (!RemoteUrl::isRemote(value))
            return;
        Frame &inner = m_frames.back();
        if (inner.name == "url" || inner.name == "src") {
            // Replacing only the string would leave url(none), itself a (relative) URL.
            if (!inner.remote)
                ++m_remote;
            inner.remote = true;
            return;
        }
        ++m_remote;
        m_spans.push_back(span);
    }

    std::string_view m_css;
    size_t m_pos = 0;
    bool m_inImport = false;
    int m_remote = 0;
    std::vector<Frame> m_frames;
    // Where the open attr( frames are in m_frames, innermost last: looking them up must not
    // rescan every open parenthesis for each "url" (quadratic on a long run of "(").
    std::vector<size_t> m_attrFrames;
    std::vector<Span> m_spans;
};

} // namespace

CssUrlRewriter::Result CssUrlRewriter::rewrite(std::string_view css, bool keep)
{
    Result first = Scanner(css).run(keep);
    if (keep || first.remote == 0)
        return first;
    // Backstop: what was cleaned must read as clean again. A replacement can change how the
    // rest is read (a quote swallowed inside a removed url() flips which text is a string), so
    // the output is scanned again, and rewritten again while that finds something; CSS that
    // does not settle within a few passes is dropped whole.
    std::string out = std::move(first.css);
    for (int pass = 0; pass < 3; ++pass) {
        Result again = Scanner(out).run(false);
        if (again.remote == 0)
            return {std::move(out), first.remote};
        out = std::move(again.css);
    }
    return {std::string(), first.remote};
}

} // namespace ostrel::engine
