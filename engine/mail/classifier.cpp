/*
 * Assigns a message to an inbox tab by fixed rules on its sender and headers, with no learned
 * state. classifyMessage normalizes the address, reduces the headers to a few flags and then tests
 * these against the tables in order, where the first match wins. resolveCategory takes such a
 * result and lets the user's rules and hidden tabs override it. The tables are in lower case, so
 * text is lowered and trimmed before it is compared.
 */
#include "engine/mail/classifier.h"

#include <algorithm>
#include <array>

namespace ostrel::engine {

namespace {

// Changes only ASCII letters, independent of the locale; bytes of UTF-8 sequences pass unchanged.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Social networks: their notification mail is the "social" tab.
constexpr std::array kSocialDomains = {
    "facebook.com", "facebookmail.com", "instagram.com", "linkedin.com", "twitter.com", "x.com",
    "tiktok.com", "pinterest.com", "reddit.com", "redditmail.com", "discord.com", "tumblr.com",
    "snapchat.com", "threads.net", "whatsapp.com", "youtube.com", "quora.com", "mastodon.social",
    "bsky.app", "meetup.com", "strava.com", "goodreads.com", "flickr.com", "vk.com",
};

// Services whose mail is about the user's own accounts, orders and projects.
constexpr std::array kUpdateDomains = {
    "github.com", "gitlab.com", "bitbucket.org", "atlassian.net", "accounts.google.com",
    "id.apple.com", "accountprotection.microsoft.com",
    "paypal.com", "paypal.com.br", "nubank.com.br", "mercadopago.com", "gov.br", "correios.com.br",
    "uber.com", "airbnb.com", "booking.com", "slack.com", "zoom.us", "stripe.com", "dropbox.com",
};

// Local parts (before "@") of automatic, transactional senders.
constexpr std::array kUpdateLocalParts = {
    "noreply", "no-reply", "no_reply", "donotreply", "do-not-reply", "do_not_reply", "notification",
    "notifications", "notificacoes", "notificacao", "notify", "alert", "alerts", "alerta", "alertas",
    "billing", "invoice", "invoices", "fatura", "faturas", "receipt", "receipts", "recibo", "account",
    "accounts", "conta", "security", "seguranca", "mailer-daemon", "postmaster", "calendar",
    "calendar-notification", "orders", "pedidos", "shipping", "entrega", "updates", "atualizacoes",
};

// Words in a local part that mark marketing mail.
constexpr std::array kPromoWords = {
    "newsletter", "news", "promo", "promocao", "promocoes", "promotions", "offers", "ofertas",
    "deals", "marketing", "sale", "sales", "vendas", "mkt", "email-marketing", "campanha",
};

// Header names (or name prefixes ending in "-") set by bulk-mail platforms for campaigns.
constexpr std::array kCampaignHeaders = {
    "x-campaign", "x-campaign-id", "x-campaignid", "x-mailchimp-", "x-mc-user", "x-rpcampaign",
    "x-sfmc-", "x-marketing", "x-newsletter", "x-mailer-campaign", "x-emarsys-", "x-rd-station",
    "x-hubspot-", "x-sendinblue-camp", "x-brevo-camp", "x-klaviyo-",
};

// Matches the domain itself or a subdomain of it. For "mail.github.com" the character before
// "github.com" is at 15 - 10 - 1 = 4, a dot, so it matches; "notgithub.com" has a "t" there and
// does not.
bool domainIn(std::string_view domain, const auto &list)
{
    for (std::string_view known : list) {
        if (domain == known)
            return true;
        if (domain.size() > known.size() && domain.ends_with(known)
            && domain[domain.size() - known.size() - 1] == '.')
            return true;
    }
    return false;
}

// The tables hold C strings, but value is a string_view, so the comparison is by text and not by
// pointer.
bool contains(const auto &list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// True when one of the local part's words (split at ".", "-", "_" and "+") is in the list.
bool localPartHasWord(std::string_view local, const auto &list)
{
    // The whole part goes first because some entries contain separators: "no-reply" would split
    // into "no" and "reply", and neither is listed.
    if (contains(list, local))
        return true;
    size_t start = 0;
    // Words must match in full: "loja.promo" matches through "promo", while "newsroom" does not
    // match "news". When the last word ends at the end of the string, start becomes size + 1 and
    // the loop stops. Empty words between adjacent separators are skipped.
    while (start <= local.size()) {
        size_t end = local.find_first_of(".-_+", start);
        if (end == std::string_view::npos)
            end = local.size();
        if (end > start && contains(list, local.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string classifyMessage(const ClassifierInput &input)
{
    const std::string address = lower(trim(input.fromAddress));
    // Without an "@" the whole address counts as the local part and the domain is empty, which
    // matches no table entry. Both views point into address, which must outlive them.
    const size_t at = address.rfind('@');
    const std::string_view local = at == std::string::npos ? std::string_view(address)
                                                           : std::string_view(address).substr(0, at);
    const std::string_view domain =
        at == std::string::npos ? std::string_view() : std::string_view(address).substr(at + 1);

    bool listUnsubscribe = false, listId = false, listPost = false, bulkPrecedence = false;
    bool autoSubmitted = false, campaign = false;
    // The flags are gathered before the decision, so header order does not affect the priority of
    // the rules below. The exception is a social network's own header, which settles the result at
    // once. If List-Post, Precedence or Auto-Submitted is repeated, its last value counts.
    for (const auto &[rawName, rawValue] : input.headers) {
        const std::string name = lower(trim(rawName));
        const std::string value = lower(trim(rawValue));
        if (name == "list-unsubscribe")
            listUnsubscribe = true;
        else if (name == "list-id")
            listId = true;
        else if (name == "list-post")
            listPost = value != "no";
        else if (name == "precedence")
            bulkPrecedence = value == "bulk" || value == "list" || value == "junk";
        else if (name == "auto-submitted")
            autoSubmitted = !value.empty() && value != "no";
        else if (name == "x-facebook-notify" || name == "x-linkedin-class" || name.starts_with("x-twitter"))
            return "social";
        // An entry ending in "-" is a prefix and others must match exactly: "x-mailchimp-abc"
        // marks a campaign, "x-campaign-abc" does not.
        for (std::string_view header : kCampaignHeaders) {
            if (header.ends_with('-') ? name.starts_with(header) : name == header)
                campaign = true;
        }
    }

    if (domainIn(domain, kSocialDomains))
        return "social";
    // A discussion list the user can write to is people talking: keep it in the main tab.
    if (listPost)
        return "primary";
    // Tested before the update rules, so "news-notifications" is a promotion although
    // "notifications" is an update word.
    if (campaign || localPartHasWord(local, kPromoWords))
        return "promotions";
    // Tested before the general list headers: mail from "billing" that carries List-Unsubscribe
    // stays in updates and is not taken for a promotion.
    if (autoSubmitted || localPartHasWord(local, kUpdateLocalParts) || domainIn(domain, kUpdateDomains))
        return "updates";
    if (listUnsubscribe || listId || bulkPrecedence)
        return "promotions";
    return "primary";
}

std::string resolveCategory(std::string_view fromAddress,
                            const std::map<std::string, std::string> &rules,
                            std::string_view classified,
                            const std::set<std::string> &hiddenBuiltinTabs)
{
    const std::string address = lower(trim(fromAddress));
    std::string category;
    // A rule with an empty category counts as no rule, so the lookup goes on to the domain.
    if (auto it = rules.find(address); !address.empty() && it != rules.end() && !it->second.empty()) {
        category = it->second;
    } else if (const size_t at = address.rfind('@'); at != std::string::npos && at + 1 < address.size()) {
        if (auto dom = rules.find(address.substr(at)); dom != rules.end() && !dom->second.empty())
            category = dom->second;
    }
    if (category.empty())
        category = classified.empty() ? std::string("primary") : std::string(classified);

    static constexpr std::array kBuiltins = {"promotions", "social", "updates"};
    // Applies to the user's rules too: a rule that says "social" gives "primary" while that tab is
    // hidden. Other category names are returned as they are, even if the hidden set contains them.
    if (contains(kBuiltins, category) && hiddenBuiltinTabs.contains(category))
        return "primary";
    return category;
}

} // namespace ostrel::engine
