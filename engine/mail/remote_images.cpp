#include "engine/mail/remote_images.h"

#include "engine/mail/css_url_rewriter.h"
#include "engine/mail/html_depth_guard.h"
#include "engine/mail/remote_url.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace ostrel::engine {

namespace {

using Names = std::initializer_list<std::string_view>;

bool oneOf(std::string_view value, Names names)
{
    return std::find(names.begin(), names.end(), value) != names.end();
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "#id", with the spaces and controls a browser strips first.
bool isFragmentReference(std::string_view value)
{
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= 0x20)
        value.remove_prefix(1);
    return !value.empty() && value.front() == '#';
}

// Names we are willing to write back; anything stranger is a parse accident and is dropped.
bool isPlainName(std::string_view name)
{
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == ':' || c == '.';
    });
}

// Elements whose whole subtree never reaches the output: they load or run things a message view
// must not, and show nothing useful without them.
constexpr std::array kDroppedElements = {
    std::string_view("script"), std::string_view("iframe"), std::string_view("frame"),
    std::string_view("frameset"), std::string_view("embed"), std::string_view("portal"),
    std::string_view("bgsound"), std::string_view("link"), std::string_view("base"),
    std::string_view("param"), std::string_view("fencedframe"),
};

// Elements replaced by their content (their fallback markup is what a reader should see).
constexpr std::array kUnwrappedElements = {std::string_view("object"), std::string_view("applet")};

// HTML elements written without an end tag.
constexpr std::array kVoidElements = {
    std::string_view("area"), std::string_view("base"),   std::string_view("br"),
    std::string_view("col"),  std::string_view("embed"),  std::string_view("hr"),
    std::string_view("img"),  std::string_view("input"),  std::string_view("link"),
    std::string_view("meta"), std::string_view("param"),  std::string_view("source"),
    std::string_view("track"), std::string_view("wbr"),   std::string_view("basefont"),
    std::string_view("bgsound"), std::string_view("frame"), std::string_view("keygen"),
};

template <size_t N>
bool inList(const std::array<std::string_view, N> &list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string elementName(const GumboElement &element)
{
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(element.tag);
    } else {
        GumboStringPiece piece = element.original_tag;
        if (!piece.data || piece.length == 0)
            return {};
        gumbo_tag_from_original_text(&piece);
        if (!piece.data || piece.length == 0)
            return {};
        name = lowerAscii(std::string_view(piece.data, piece.length));
    }
    return isPlainName(name) ? name : std::string();
}

std::string attributeName(const GumboAttribute &attribute)
{
    const std::string_view name = attribute.name ? attribute.name : "";
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return "xlink:" + std::string(name);
    case GUMBO_ATTR_NAMESPACE_XML:
        return "xml:" + std::string(name);
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return name == "xmlns" ? std::string("xmlns") : "xmlns:" + std::string(name);
    default:
        return std::string(name);
    }
}

void appendEscaped(std::string &out, std::string_view text, bool attribute)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out.push_back(c);
            break;
        case '\xC2':
            if (i + 1 < text.size() && text[i + 1] == '\xA0') {
                out += "&nbsp;";
                ++i;
            } else {
                out.push_back(c);
            }
            break;
        default:
            out.push_back(c);
        }
    }
}

class Rewriter
{
public:
    explicit Rewriter(bool keep) : m_keep(keep) {}

    RemoteImageResult run(const GumboOutput &output)
    {
        const GumboDocument &document = output.document->v.document;
        if (document.has_doctype)
            m_out += "<!DOCTYPE html>";
        walk(output.document);
        return {std::move(m_out), m_count};
    }

private:
    struct Frame
    {
        const GumboNode *node;
        size_t next = 0; // next child to visit
        std::string endTag; // written when the node is done (empty for none)
        std::string name;
        bool foreign = false; // inside SVG or MathML, outside their HTML integration points
    };

    static const GumboVector *childrenOf(const GumboNode *node)
    {
        if (node->type == GUMBO_NODE_DOCUMENT)
            return &node->v.document.children;
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
            return &node->v.element.children;
        return nullptr;
    }

    // Depth-first without recursion: messages can nest elements arbitrarily deep.
    void walk(const GumboNode *root)
    {
        std::vector<Frame> stack;
        stack.push_back({root});
        while (!stack.empty()) {
            Frame &frame = stack.back();
            const GumboVector *children = childrenOf(frame.node);
            if (!children || frame.next >= children->length) {
                m_out += frame.endTag;
                stack.pop_back();
                continue;
            }
            const auto *child = static_cast<const GumboNode *>(children->data[frame.next++]);
            if (!child)
                continue;
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                writeText(frame, child->v.text.text ? child->v.text.text : "");
                break;
            case GUMBO_NODE_COMMENT:
                writeComment(child->v.text.text ? child->v.text.text : "");
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                Frame next{child};
                if (openElement(child, frame, next))
                    stack.push_back(std::move(next));
                break;
            }
            default:
                break;
            }
        }
    }

    void writeText(const Frame &, std::string_view text) { appendEscaped(m_out, text, false); }

    // Every descendant of a <style> is CSS to a browser that re-parents the element into HTML
    // (SVG "<svg></p><style>" does that): the text of all of them is rewritten as one sheet.
    static void collectText(const GumboNode *root, std::string &out)
    {
        std::vector<const GumboNode *> stack{root};
        while (!stack.empty()) {
            const GumboNode *node = stack.back();
            stack.pop_back();
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
                out += node->v.text.text ? node->v.text.text : "";
                continue;
            }
            const GumboVector *children = childrenOf(node);
            if (!children)
                continue;
            for (unsigned i = children->length; i > 0; --i)
                if (const auto *child = static_cast<const GumboNode *>(children->data[i - 1]))
                    stack.push_back(child);
        }
    }

    void writeStyle(const GumboNode *node, bool html)
    {
        std::string text;
        collectText(node, text);
        CssUrlRewriter::Result css = CssUrlRewriter::rewrite(text, m_keep);
        m_count += css.remote;
        if (html) {
            // A "<" written into CSS as an escape cannot end the style element or open a tag
            // if the text is ever parsed in another context; it means the same to CSS.
            for (char c : css.css) {
                if (c == '<')
                    m_out += "\\3C ";
                else
                    m_out.push_back(c);
            }
        } else {
            appendEscaped(m_out, css.css, false);
        }
    }

    void writeComment(std::string_view text)
    {
        // Comments are inert; keep them unless they could close early when parsed again.
        if (text.find("--") != std::string_view::npos || text.find('>') != std::string_view::npos
            || text.find('<') != std::string_view::npos)
            return;
        m_out += "<!--";
        m_out += text;
        m_out += "-->";
    }

    // Writes an element's start tag and prepares its frame. False when the element and its
    // content are left out.
    bool openElement(const GumboNode *node, const Frame &parent, Frame &frame)
    {
        const GumboElement &element = node->v.element;
        const std::string name = elementName(element);
        frame.name = name;
        const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
        const bool svg = element.tag_namespace == GUMBO_NAMESPACE_SVG;
        const bool math = element.tag_namespace == GUMBO_NAMESPACE_MATHML;

        // An HTML element the parser left inside SVG or MathML is one a browser may move out
        // into the document (with whatever it holds): it is not kept.
        if (html && parent.foreign) {
            ++m_removed;
            return false;
        }
        frame.foreign = (svg && !oneOf(lowerAscii(name), {"foreignobject", "desc", "title"}))
            || (math && !oneOf(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}))
            || (parent.foreign && !html && !svg && !math);
        if (inList(kDroppedElements, name)) {
            ++m_removed;
            return false;
        }
        if (name == "meta" && hasAttribute(element, "http-equiv"))
            return false; // refresh, Link preloads, CSP report URIs
        if (name.empty() || inList(kUnwrappedElements, name))
            return true; // children only

        const bool media = html && (name == "video" || name == "audio" || name == "track"
                                    || (name == "source" && (parent.name == "video" || parent.name == "audio")));
        const bool svgAnimation = svg && oneOf(lowerAscii(name), {"set", "animate", "animatemotion", "animatetransform", "animatecolor"});

        std::vector<std::pair<std::string, std::string>> attributes;
        bool remoteImage = false;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            if (!attribute || !attribute->name)
                continue;
            std::string attrName = attributeName(*attribute);
            if (!isPlainName(attrName))
                continue;
            std::string value = attribute->value ? attribute->value : "";
            const std::string lname = lowerAscii(attrName);
            const std::string local = lname.starts_with("xlink:") ? lname.substr(6) : lname;

            if (lname.starts_with("on") || oneOf(lname, {"ping", "attributionsrc", "manifest", "profile", "formaction"})
                || (lname == "action" && name == "form")) {
                ++m_removed; // forms never submit from a message view
                continue;
            }
            // Links lead only to the web, to mail or to a part of this message.
            if (local == "href" && (name == "a" || name == "area") && !RemoteUrl::isSafeLink(value)) {
                ++m_removed;
                continue;
            }
            if (oneOf(RemoteUrl::scheme(value), {"javascript", "vbscript", "livescript"})) {
                ++m_removed;
                continue;
            }
            if (lname == "style" || oneOf(lname, {"fill", "stroke", "mask", "filter", "clip-path", "cursor", "marker", "marker-start", "marker-mid", "marker-end"})) {
                if (lname != "style" && value.find('(') == std::string::npos) {
                    attributes.emplace_back(std::move(attrName), std::move(value));
                    continue;
                }
                CssUrlRewriter::Result css = CssUrlRewriter::rewrite(value, m_keep);
                m_count += css.remote;
                attributes.emplace_back(std::move(attrName), std::move(css.css));
                continue;
            }
            if (oneOf(lname, {"src", "lowsrc", "dynsrc", "background", "poster", "icon"})) {
                if (RemoteUrl::isRemote(value)) {
                    if (media && lname != "poster")
                        continue; // sound and video never load in a message view
                    remoteImage = true;
                    if (!m_keep)
                        continue;
                }
                attributes.emplace_back(std::move(attrName), std::move(value));
                continue;
            }
            if (lname == "srcset" || lname == "imagesrcset") {
                std::string kept;
                bool remote = false;
                for (const RemoteUrl::SrcsetCandidate &candidate : RemoteUrl::parseSrcset(value)) {
                    if (RemoteUrl::isRemote(candidate.url)) {
                        remote = true;
                        if (!m_keep)
                            continue;
                    }
                    if (!kept.empty())
                        kept += ", ";
                    kept += candidate.url;
                    if (!candidate.descriptors.empty())
                        kept += " " + candidate.descriptors;
                }
                remoteImage = remoteImage || remote;
                if (!m_keep && kept.empty())
                    continue;
                attributes.emplace_back(std::move(attrName), m_keep ? std::move(value) : std::move(kept));
                continue;
            }
            // SVG pulls images and other documents in through href (a link only on <a>).
            if (!html && local == "href" && lowerAscii(name) != "a" && RemoteUrl::isRemote(value)) {
                remoteImage = true;
                if (!m_keep)
                    continue;
            }
            // Beyond images, an SVG reference points into this document: <use href="data:…">
            // would bring in a whole SVG document of its own, which can load what it likes.
            if (!html && local == "href" && !oneOf(lowerAscii(name), {"a", "image", "feimage"})
                && !isFragmentReference(value)) {
                ++m_removed;
                continue;
            }
            // <set to="https://…" attributeName="href"> and its animation siblings; a value may
            // also be CSS ("url(https://…)" animating a fill).
            if (svgAnimation && oneOf(lname, {"to", "from", "by", "values"})) {
                if (anyRemote(value)) {
                    remoteImage = true;
                    if (!m_keep)
                        continue;
                }
                if (value.find('(') != std::string::npos || value.find('\\') != std::string::npos) {
                    CssUrlRewriter::Result css = CssUrlRewriter::rewrite(value, m_keep);
                    remoteImage = remoteImage || css.remote > 0;
                    value = std::move(css.css);
                }
            }
            attributes.emplace_back(std::move(attrName), std::move(value));
        }
        if (remoteImage)
            ++m_count;

        const bool implied = (node->parse_flags & GUMBO_INSERTION_IMPLIED) != 0;
        if (implied && attributes.empty() && oneOf(name, {"html", "head", "body", "tbody", "colgroup"}))
            return true; // the parser added it; a fragment stays a fragment

        std::string tag = name;
        if (svg) {
            GumboStringPiece piece{tag.data(), tag.size()};
            if (const char *normal = gumbo_normalize_svg_tagname(&piece))
                tag = normal;
        }
        m_out += '<';
        m_out += tag;
        for (const auto &[attrName, value] : attributes) {
            m_out += ' ';
            m_out += attrName;
            m_out += "=\"";
            appendEscaped(m_out, value, true);
            m_out += '"';
        }
        m_out += '>';
        if (html && inList(kVoidElements, name))
            return false;
        frame.endTag = "</" + tag + ">";
        if (name == "style") {
            writeStyle(node, html);
            m_out += frame.endTag;
            return false;
        }
        return true;
    }

    static bool hasAttribute(const GumboElement &element, std::string_view name)
    {
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            if (attribute && attribute->name && lowerAscii(attribute->name) == name)
                return true;
        }
        return false;
    }

    static bool anyRemote(std::string_view values)
    {
        size_t start = 0;
        while (start <= values.size()) {
            size_t end = values.find(';', start);
            if (end == std::string_view::npos)
                end = values.size();
            if (RemoteUrl::isRemote(values.substr(start, end - start)))
                return true;
            start = end + 1;
        }
        return false;
    }

public:
    // Elements and attributes left out for safety (not counting remote images).
    [[nodiscard]] int removed() const { return m_removed; }

private:
    bool m_keep;
    int m_count = 0;
    int m_removed = 0;
    std::string m_out;
};

struct OutputDeleter
{
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace

namespace {

std::unique_ptr<GumboOutput, OutputDeleter> parseLimited(std::string_view html)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // parse errors are not needed and cost memory on junk input
    return std::unique_ptr<GumboOutput, OutputDeleter>(gumbo_parse_with_options(&options, html.data(), html.size()));
}

} // namespace

RemoteImageResult processRemoteImages(std::string_view html, bool keep)
{
    if (html.empty())
        return {};
    if (!HtmlDepthGuard::parseable(html))
        return {HtmlDepthGuard::textOnly(html), 0};
    RemoteImageResult result;
    {
        const auto output = parseLimited(html);
        if (!output || !output->document)
            return {};
        result = Rewriter(keep).run(*output);
    }
    // Backstop: the output must come through the same filter unchanged. Anything it would still
    // remove means the first pass was fooled by a parse the second one reads differently; the
    // reader then gets the text alone.
    const auto again = parseLimited(result.html);
    if (!again || !again->document)
        return {HtmlDepthGuard::textOnly(html), result.remoteImages};
    Rewriter check(keep);
    const RemoteImageResult second = check.run(*again);
    if (check.removed() > 0 || (!keep && second.remoteImages > 0))
        return {HtmlDepthGuard::textOnly(html), result.remoteImages};
    return result;
}

} // namespace ostrel::engine
