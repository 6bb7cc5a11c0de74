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
        bool rawText = false; // children are CSS of a style element
        bool css = false;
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

    void writeText(const Frame &parent, std::string_view text)
    {
        if (parent.css) {
            CssUrlRewriter::Result css = CssUrlRewriter::rewrite(text, m_keep);
            m_count += css.remote;
            if (parent.rawText) {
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
            return;
        }
        appendEscaped(m_out, text, false);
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

        if (inList(kDroppedElements, name))
            return false;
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

            if (lname.starts_with("on") || oneOf(lname, {"ping", "attributionsrc", "manifest", "profile"}))
                continue;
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
            // <set to="https://…" attributeName="href"> and its animation siblings.
            if (svgAnimation && oneOf(lname, {"to", "from", "by", "values"}) && anyRemote(value)) {
                remoteImage = true;
                if (!m_keep)
                    continue;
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
        frame.css = name == "style";
        frame.rawText = html && name == "style";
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

    bool m_keep;
    int m_count = 0;
    std::string m_out;
};

struct OutputDeleter
{
    void operator()(GumboOutput *output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

} // namespace

RemoteImageResult processRemoteImages(std::string_view html, bool keep)
{
    if (html.empty())
        return {};
    if (HtmlDepthGuard::tooDeep(html))
        return {HtmlDepthGuard::textOnly(html), 0};
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // parse errors are not needed and cost memory on junk input
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!output || !output->document)
        return {};
    return Rewriter(keep).run(*output);
}

} // namespace ostrel::engine
