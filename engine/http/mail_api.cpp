/*
 * Serves the mail endpoints: folder lists, pages of messages, a single message, attachments, bulk
 * actions, tabs, sender rules and image trust. A request first resolves its mailbox from the query
 * or the JSON body together with the session's account, then its folder within that mailbox, and
 * only then reads or changes the store. Refusals are thrown as ApiError with an HTTP status and a
 * Portuguese text, so the code after a check can rely on it. The sync manager in the shared
 * context may be null, which is why each use tests it first. First pages of a folder also go
 * through the page cache, tied to a change generation.
 */
#include "engine/http/mail_api.h"

#include "engine/http/access_cache.h"
#include "engine/http/api_error.h"
#include "engine/http/field_syntax.h"
#include "engine/sync/sync_manager.h"
#include "engine/http/page_cache.h"
#include "engine/mail/mail_json.h"
#include "engine/mail/message_parser.h"
#include "engine/store/store.h"
#include "engine/store/tab_store.h"

#include "engine/mail/html_filter_pool.h"
#include "engine/mail/remote_images.h"

#include <algorithm>
#include <charconv>

namespace ostrel::engine {

namespace {
// Upper bound on how long message() and attachment() hold a request while fetchNow() gets a
// pending body.
constexpr std::chrono::seconds kFetchWait{15};
} // namespace

namespace {

// Accepts only a whole, non-negative decimal number and answers 400 otherwise; `what` names the
// value in the error text.
std::int64_t parseNumber(const std::string &text, const char *what)
{
    std::int64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer must be compared
    // too: "12a" yields 12 with no error but leaves "a" unread. Overflow shows up in `ec`, and
    // blanks or a leading "+" are not skipped.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < 0)
        throw ApiError(400, std::string(what) + " inválido: " + text);
    return value;
}

std::string normalisedSender(const nlohmann::json &body)
{
    if (!body.contains("sender") || !body["sender"].is_string())
        throw ApiError(400, "\"sender\" deve ser texto.");
    std::string s = body["sender"].get<std::string>();
    // For text that is all blanks the search gives npos and this erases everything; the next line
    // then gets npos + 1, which is 0, and erases from the start of an empty string. The result is
    // "", not an exception.
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A file name safe to put in a Content-Disposition header.
std::string headerFilename(const std::string &name)
{
    // Works byte by byte, so a UTF-8 "é" (two bytes) becomes "__". Replacing quotes and
    // backslashes keeps the name inside its quoted string, and replacing bytes below 0x20 keeps a
    // line break from ending the header early.
    std::string out;
    for (unsigned char c : name)
        out += (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? '_' : static_cast<char>(c);
    return out.empty() ? "anexo" : out;
}

// Encodes each byte outside letters, digits and "-._~" as "%" and two upper-case hex digits, for
// the filename* parameter of attachment().
std::string percentEncode(const std::string &s)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be an invalid argument to isalnum and a
    // negative index into `hex`. Byte 0xC3 gives hex[12] and hex[3], hence "%C3".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

MailApi::MailApi(ApiContext &context)
    : m_context(context)
{
}

MailboxAccess MailApi::mailboxFromQuery(const ApiRequest &request, const Session &session)
{
    return mailboxAccess(m_context, request, session.accountId, request.query("mailbox"));
}

// Counterpart of mailboxFromQuery() for endpoints that name the mailbox in their JSON. A missing
// or null "mailbox" leaves the selector empty, just as a missing query parameter does; another
// non-text type is a 400.
MailboxAccess MailApi::mailboxFromBody(const ApiRequest &request, const nlohmann::json &body, const Session &session)
{
    std::optional<std::string> selector;
    if (body.contains("mailbox") && !body["mailbox"].is_null()) {
        if (!body["mailbox"].is_string())
            throw ApiError(400, "\"mailbox\" deve ser texto.");
        selector = body["mailbox"].get<std::string>();
    }
    return mailboxAccess(m_context, request, session.accountId, selector);
}

// Looks the name up only inside the mailbox already resolved, so callers must obtain their
// MailboxAccess first. An unknown name ends the request with 404.
FolderRef MailApi::folderOf(const MailboxAccess &mailbox, const std::string &name)
{
    auto f = MailStore(m_context.store).folder(mailbox.mailboxId, name);
    if (!f)
        throw ApiError(404, "Pasta não encontrada: " + name);
    return *f;
}

// Builds the filter shared by messages() and actions(), so a listing and a bulk action with the
// same tab and words select by the same terms. An empty category means no tab filter and is
// accepted in any folder; a non-empty one needs the inbox role and an existing tab.
ListFilter MailApi::filterOf(const FolderRef &folder, const std::optional<std::string> &category,
                             const std::optional<std::string> &q)
{
    ListFilter filter;
    if (category && !category->empty()) {
        if (folder.role != "inbox")
            throw ApiError(400, "Abas existem só na caixa de entrada.");
        bool known = false;
        for (const auto &t : TabStore(m_context.store).tabs(folder.mailboxId))
            known = known || t["id"] == *category;
        if (!known)
            throw ApiError(404, "Aba não encontrada: " + *category);
        filter.category = *category;
    }
    if (q)
        filter.query = *q;
    return filter;
}

ApiResponse MailApi::folders(const ApiRequest &request, const Session &session)
{
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    return ApiResponse::json({{"folders", MailStore(m_context.store).folders(mailbox.mailboxId)}});
}

ApiResponse MailApi::messages(const ApiRequest &request, const Session &session, const std::string &folderName)
{
    // Access first: the cache below is keyed by mailbox and holds no account's rights.
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    // First pages without search words are what clients ask for again and again. Keyed by the
    // parameters as sent: an entry exists only for a request that was answered in full, so a
    // bad folder, tab or number is refused below exactly as it always was. The generation is
    // taken after the request came in (by the token check where checks are kept, or here after
    // the checks above have read the store), so it counts every change made before it.
    const auto pageText = request.query("page");
    const auto q = request.query("q");
    const auto category = request.query("category");
    // Neither the page nor the search words are part of the key below, so only requests where both
    // have their default may use the cache. No page and "1" share an entry, while "01" goes past
    // the cache.
    const bool cacheable = (!pageText || *pageText == "1") && (!q || q->empty());
    const PageCache::Key key{mailbox.mailboxId, folderName, category.value_or(""), request.query("page_size").value_or("")};
    const std::uint64_t generation = request.generation(m_context.store);
    if (cacheable) {
        if (auto body = m_context.pages.find(key, generation))
            return {200, *body, "application/json", {}};
    }
    const FolderRef folder = folderOf(mailbox, folderName);
    const int page = request.intQuery("page", 1, 1, 1000000);
    const int pageSize = request.intQuery("page_size", 50, 1, MailStore::kMaxPageSize);
    const ListFilter filter = filterOf(folder, category, q);
    ApiResponse response = ApiResponse::json(MailStore(m_context.store).page(folder, filter, page, pageSize));
    // Filed under the generation read before the store was queried. Taking a fresh one here could
    // label a page as current although a change arrived while it was being built.
    if (cacheable)
        m_context.pages.store(key, generation, response.body);
    return response;
}

ApiResponse MailApi::message(const ApiRequest &request, const Session &session, const std::string &folderName,
                             const std::string &uidText)
{
    // Mailbox and folder are settled before the UID is parsed, so a UID is only ever looked up
    // within a folder of the resolved mailbox.
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    const FolderRef folder = folderOf(mailbox, folderName);
    const std::int64_t uid = parseNumber(uidText, "UID");
    MailStore mail(m_context.store);
    auto stored = mail.message(folder, uid);
    if (!stored)
        throw ApiError(404, "Mensagem não encontrada.");
    // A message whose text has not come from its server yet is fetched first (bounded wait;
    // after it the headers are shown and the text follows with the background sync).
    if (stored->bodyPending && m_context.sync && m_context.sync->fetchNow(mailbox.mailboxId, stored->id, kFetchWait))
        if (auto fresh = mail.message(folder, uid))
            stored = std::move(fresh);
    const ParsedMessage parsed = MessageParser::parseForReading(stored->raw);
    // Swapping with a temporary hands the buffer over to be freed at once; clear() would normally
    // keep its capacity until the request ends.
    std::string().swap(stored->raw); // tens of megabytes, perhaps, and nothing below reads them
    const bool asked = request.query("images").value_or("") == "1";
    // Remote images stay if this request asks with images=1 or the sender is trusted for the
    // mailbox. Asking affects this answer only and skips the trust lookup; lasting trust is set
    // through images().
    const bool keep = asked || TabStore(m_context.store).trusted(mailbox.mailboxId, stored->fromAddr);
    std::string html = parsed.html;
    int remote = 0;
    if (!html.empty()) {
        RemoteImageResult r = HtmlFilterPool::filter(html, keep);
        html = std::move(r.html);
        remote = r.remoteImages;
    }
    nlohmann::json attachments = nlohmann::json::array();
    for (std::size_t i = 0; i < parsed.attachments.size(); ++i) {
        const auto &a = parsed.attachments[i];
        // The position in the parsed list is the index a client sends back to attachment(), so
        // parseForReading() and takeAttachment() must count attachments in the same order.
        attachments.push_back({{"index", i},
                               {"filename", a.filename},
                               {"content_type", a.contentType},
                               {"size", a.size},
                               {"inline", a.isInline}});
    }
    // Done only after parsing and filtering: if either throws, the message is not marked as read.
    // `raw` is already empty in the record passed here.
    mail.markSeen(folder, *stored);
    if (m_context.sync && !stored->seen)
        m_context.sync->kick(mailbox.mailboxId);
    return ApiResponse::json({
        {"uid", uid},
        {"folder", folder.name},
        {"subject", parsed.subject},
        {"from", MailJson::addresses(parsed.from)},
        {"to", MailJson::addresses(parsed.to)},
        {"cc", MailJson::addresses(parsed.cc)},
        {"reply_to", MailJson::addresses(parsed.replyTo)},
        {"date", MailJson::isoDate(stored->date)},
        {"text", parsed.text},
        {"html", html},
        {"remote_images", remote},
        {"images_shown", keep},
        {"attachments", attachments},
        {"seen", true},
        {"flagged", stored->flagged},
        {"message_id", parsed.messageId},
    });
}

ApiResponse MailApi::attachment(const ApiRequest &request, const Session &session, const std::string &folderName,
                                const std::string &uidText, const std::string &indexText)
{
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    const FolderRef folder = folderOf(mailbox, folderName);
    const std::int64_t uid = parseNumber(uidText, "UID");
    const std::int64_t index = parseNumber(indexText, "Índice de anexo");
    auto stored = MailStore(m_context.store).message(folder, uid);
    // The second read replaces the record outright, so a message that vanished during the wait is
    // caught by the null check below. message() instead keeps its earlier copy in that case.
    if (stored && stored->bodyPending && m_context.sync
        && m_context.sync->fetchNow(mailbox.mailboxId, stored->id, kFetchWait))
        stored = MailStore(m_context.store).message(folder, uid);
    if (!stored)
        throw ApiError(404, "Mensagem não encontrada.");
    // Decoded inside the source's buffer, which becomes the answer's body.
    auto a = MessageParser::takeAttachment(stored->raw, static_cast<std::size_t>(index));
    if (!a)
        throw ApiError(404, "Anexo não encontrado.");
    ApiResponse r;
    r.body = std::move(a->data);
    r.contentType = a->contentType.empty() ? "application/octet-stream" : a->contentType;
    // Sends the name twice: a plain ASCII form for clients that know only filename, and the exact
    // UTF-8 form in filename*. "é.pdf" goes out as "__.pdf" and "%C3%A9.pdf".
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + headerFilename(a->filename)
                                                      + "\"; filename*=UTF-8''" + percentEncode(a->filename));
    // The content type comes from the message itself; this header tells browsers to keep to it
    // instead of guessing another from the bytes.
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

// Applies one action either to the listed UIDs or, with "all": true, to whatever the filter
// selects in the folder. All input is checked before applyAction() runs, so a 400 from these
// checks leaves the mail unchanged.
ApiResponse MailApi::actions(const ApiRequest &request, const Session &session, const std::string &folderName)
{
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    const FolderRef folder = folderOf(mailbox, folderName);
    const nlohmann::json body = request.jsonBody();
    if (!body.contains("action") || !body["action"].is_string())
        throw ApiError(400, "\"action\" deve ser texto.");
    // The type is tested before get<bool>(), which would throw a JSON library error on another
    // type; the next check turns that case into a 400.
    const bool all = body.contains("all") && body["all"].is_boolean() && body["all"].get<bool>();
    if (body.contains("all") && !body["all"].is_boolean())
        throw ApiError(400, "\"all\" deve ser verdadeiro ou falso.");
    std::vector<std::int64_t> uids;
    if (!all) {
        if (!body.contains("uids") || !body["uids"].is_array())
            throw ApiError(400, "Informe \"uids\" (lista de números) ou \"all\": true.");
        for (const auto &u : body["uids"]) {
            // An unsigned number above the int64_t range converts to a negative one and is refused
            // here as well.
            if (!u.is_number_integer() || u.get<std::int64_t>() < 0)
                throw ApiError(400, "\"uids\" deve conter apenas números inteiros.");
            uids.push_back(u.get<std::int64_t>());
        }
        if (uids.size() > 10000)
            throw ApiError(400, "UIDs demais numa só ação; use \"all\".");
    }
    std::optional<std::string> category, q;
    std::string to;
    // Types are checked even for keys that end up ignored; null counts as absent.
    for (const char *key : {"category", "q", "to"}) {
        if (body.contains(key) && !body[key].is_null() && !body[key].is_string())
            throw ApiError(400, std::string("\"") + key + "\" deve ser texto.");
    }
    // The tab and the search words count only with "all". For listed UIDs the filter stays empty,
    // so a category sent along is neither looked up nor refused outside the inbox.
    if (all && body.contains("category") && body["category"].is_string())
        category = body["category"].get<std::string>();
    if (all && body.contains("q") && body["q"].is_string())
        q = body["q"].get<std::string>();
    if (body.contains("to") && body["to"].is_string())
        to = body["to"].get<std::string>();
    const ListFilter filter = filterOf(folder, category, q);
    const int count = MailStore(m_context.store).applyAction(folder, body["action"].get<std::string>(), uids, all, filter, to);
    // Only a folder with a remote name has a server side to bring up to date, so changes in other
    // folders do not wake the sync.
    if (m_context.sync && !folder.remoteName.empty())
        m_context.sync->kick(folder.mailboxId);
    return ApiResponse::json({{"count", count}});
}

ApiResponse MailApi::tabs(const ApiRequest &request, const Session &session)
{
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    return ApiResponse::json(TabStore(m_context.store).config(mailbox.mailboxId));
}

ApiResponse MailApi::saveTabs(const ApiRequest &request, const Session &session)
{
    const MailboxAccess mailbox = mailboxFromQuery(request, session);
    const nlohmann::json body = request.jsonBody();
    // Only the key's presence is checked here; its value goes to saveTabs() as sent, whatever its
    // JSON type.
    if (!body.contains("tabs"))
        throw ApiError(400, "Informe \"tabs\".");
    return ApiResponse::json(TabStore(m_context.store).saveTabs(mailbox.mailboxId, body["tabs"]));
}

ApiResponse MailApi::rules(const ApiRequest &request, const Session &session)
{
    const nlohmann::json body = request.jsonBody();
    const MailboxAccess mailbox = mailboxFromBody(request, body, session);
    const std::string sender = normalisedSender(body);
    if (!body.contains("category") || !body["category"].is_string())
        throw ApiError(400, "\"category\" deve ser texto.");
    TabStore tabs(m_context.store);
    tabs.setRule(mailbox.mailboxId, sender, body["category"].get<std::string>());
    // Read back after the rule is set, so the client gets the resulting configuration without a
    // second request.
    return ApiResponse::json(tabs.config(mailbox.mailboxId));
}

ApiResponse MailApi::images(const ApiRequest &request, const Session &session)
{
    const nlohmann::json body = request.jsonBody();
    const MailboxAccess mailbox = mailboxFromBody(request, body, session);
    const std::string sender = normalisedSender(body);
    // The same bounds as a sender rule: an address or "@domain", 320 characters at most.
    if (!FieldSyntax::isSenderRule(sender))
        throw ApiError(400, sender.size() > 80 ? std::string("Remetente inválido: longo demais.") : "Remetente inválido: " + sender);
    // A missing "allow" means true, so naming a sender is enough to trust it; withdrawing trust
    // takes an explicit false.
    if (body.contains("allow") && !body["allow"].is_boolean())
        throw ApiError(400, "\"allow\" deve ser verdadeiro ou falso.");
    TabStore(m_context.store).setTrusted(mailbox.mailboxId, sender, body.value("allow", true));
    return ApiResponse::json({{"sender", sender}, {"allow", body.value("allow", true)}});
}

} // namespace ostrel::engine
