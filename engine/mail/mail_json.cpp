/*
 * Turns mail values into the forms used in JSON: UTC timestamps, arrays of name and email objects,
 * and plain text taken from HTML. The text path parses with Gumbo and walks the tree in document
 * order, adding a separator as each element closes, unless the depth guard refuses the input, in
 * which case tags are merely stripped.
 */
#include "engine/mail/mail_json.h"

#include "engine/mail/html_depth_guard.h"

#include <gumbo.h>

#include <ctime>
#include <vector>

namespace ostrel::engine {

std::string MailJson::isoDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // The reentrant call fills a local tm, so threads do not share a buffer; 0 comes out as
    // 1970-01-01T00:00:00Z.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

nlohmann::json MailJson::addresses(const std::vector<MailAddress> &list)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto &a : list)
        out.push_back({{"name", a.name}, {"email", a.email}});
    return out;
}

namespace {

char separatorAfter(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
        return '\n';
    default:
        return ' ';
    }
}

// Depth-first without recursion: mail can nest elements arbitrarily deep.
void collectText(const GumboNode *root, std::string &out)
{
    struct Frame
    {
        const GumboNode *node;
        // Index of the child to visit next, so the walk resumes there once a deeper frame is
        // popped.
        unsigned next = 0;
    };
    std::vector<Frame> stack{{root}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const GumboNode *node = frame.node;
        const GumboVector &children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        if (frame.next >= children.length) {
            // Runs once the children are done: "<p>Hi <b>you</b></p>" adds "Hi you", a space for
            // the b, then a newline for the p. An empty br still gives its newline.
            if (node->type == GUMBO_NODE_ELEMENT)
                out += separatorAfter(node->v.element.tag);
            stack.pop_back();
            continue;
        }
        // The index advances before the push below, which may reallocate the stack and leave frame
        // dangling.
        const auto *child = static_cast<const GumboNode *>(children.data[frame.next++]);
        if (!child)
            continue;
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
            out += child->v.text.text ? child->v.text.text : "";
        } else if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
            const GumboTag tag = child->v.element.tag;
            if (tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE && tag != GUMBO_TAG_HEAD)
                stack.push_back({child});
        }
    }
}

} // namespace

std::string MailJson::htmlToText(const std::string &html)
{
    // The same limits as when a message is shown: deep nesting costs the parser time that grows
    // with its square, and parse errors cost memory on junk input.
    if (!HtmlDepthGuard::parseable(html))
        return HtmlDepthGuard::plainText(html);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string out;
    if (output && output->root)
        collectText(output->root, out);
    // The nodes and their text belong to output, so it is destroyed only after collectText has
    // copied what it needs.
    gumbo_destroy_output(&options, output);
    return out;
}

} // namespace ostrel::engine
