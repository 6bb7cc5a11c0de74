#include "engine/mail/mail_json.h"

#include <gumbo.h>

#include <ctime>

namespace ostrel::engine {

std::string MailJson::isoDate(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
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

void collectText(const GumboNode *node, std::string &out)
{
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        out += node->v.text.text;
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return;
    if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboTag tag = node->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD)
            return;
    }
    const GumboVector &children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        collectText(static_cast<const GumboNode *>(children.data[i]), out);
    if (node->type == GUMBO_NODE_ELEMENT) {
        switch (node->v.element.tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
            out += '\n';
            break;
        default:
            out += ' ';
            break;
        }
    }
}

} // namespace

std::string MailJson::htmlToText(const std::string &html)
{
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string out;
    collectText(output->root, out);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return out;
}

} // namespace ostrel::engine
