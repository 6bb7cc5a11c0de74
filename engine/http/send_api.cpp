#include "engine/http/send_api.h"

#include "engine/http/access_cache.h"
#include "engine/http/api_error.h"
#include "engine/http/field_syntax.h"
#include "engine/mail/buffer_pages.h"
#include "engine/mail/message_builder.h"
#include "engine/mail/message_parser.h"
#include "engine/store/contact_store.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/sync/remote_store.h"
#include "engine/sync/sync_manager.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace ostrel::engine {

namespace {

// Attachments' bytes taken out of a send's body before it is parsed as JSON. Parsed as it came,
// a 25 MB attachment would be held as the body's base64, as the parser's growing buffer, as the
// JSON's string and decoded, all at once. Each "data" string of the top-level "attachments"
// list that is plain base64 (no escapes) is decoded here and replaced by a 0 in the JSON text
// (spaces instead would still pass through the parser's buffer one by one); the decoded bytes
// stay in the body's buffer when they are most of it (liftInPlace). Anything unusual (duplicate
// keys, escapes, text that does not decode, broken JSON) is left for the parser, whose answer
// then stays what it always was.
class AttachmentLifter
{
public:
    static constexpr std::size_t kMinBytes = 4096;

    struct Lifted
    {
        // Decoded bytes by position in "attachments": in buffers of their own, or inside the body
        // (which must then be kept while they are used).
        std::map<std::size_t, std::string> owned;
        std::map<std::size_t, std::string_view> inBody;
        // The JSON left to parse when the attachments stayed in the body; else the body is it.
        std::optional<std::string> json;
    };

    static Lifted lift(std::string &body)
    {
        AttachmentLifter scan(body);
        Lifted out;
        if (!scan.topLevel())
            return out;
        std::vector<Found> plain;
        std::size_t taken = 0;
        for (const Found &f : scan.m_found) {
            const std::size_t length = f.end - f.begin;
            const char *text = body.data() + f.begin;
            if (length >= kMinBytes
                && std::all_of(text, text + length, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/' || c == '='; })) {
                plain.push_back(f);
                taken += length + 1; // the quotes become a 0
            }
        }
        // Whichever is smaller is copied out: the JSON around the attachments (when they are
        // most of the body, as with one large file) or the attachments themselves.
        if (plain.empty())
            return out;
        if ((taken - plain.size()) / 4 * 3 > body.size() - taken)
            liftInPlace(body, plain, out);
        else
            liftOut(body, plain, out);
        return out;
    }

private:
    struct Found
    {
        std::size_t index, begin, end; // the string's content, quotes excluded
    };

    // Decodes each attachment into a string of its own; the text shrinks in place around them.
    static void liftOut(std::string &body, const std::vector<Found> &plain, Lifted &out)
    {
        std::size_t write = 0, read = 0;
        for (const Found &f : plain) {
            const std::size_t length = f.end - f.begin;
            const char *text = body.data() + f.begin;
            std::string bytes(length / 4 * 3 + 3, '\0');
            std::size_t decoded = 0;
            if (sodium_base642bin(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size(), text, length, nullptr,
                                  &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL)
                != 0)
                continue;
            bytes.resize(decoded);
            out.owned[f.index] = std::move(bytes);
            // The string and its quotes become a number.
            const std::size_t quote = f.begin - 1;
            std::memmove(body.data() + write, body.data() + read, quote - read);
            write += quote - read;
            body[write++] = '0';
            read = f.end + 1;
        }
        if (read > 0) {
            std::memmove(body.data() + write, body.data() + read, body.size() - read);
            body.resize(write + body.size() - read);
        }
    }

    // Whether sodium takes the whole string (checked without decoding it all): only its last
    // four characters may hold padding, and they must decode.
    static bool decodesWhole(std::string_view text)
    {
        if (text.size() % 4 != 0 || text.find('=') < text.size() - 2)
            return false;
        unsigned char last[3];
        std::size_t n = 0;
        return sodium_base642bin(last, sizeof last, text.data() + text.size() - 4, 4, nullptr, &n, nullptr,
                                 sodium_base64_VARIANT_ORIGINAL)
            == 0;
    }

    // Decodes each attachment inside the body, the bytes packed at its front one after the
    // other, and copies the JSON around them out. The decoded bytes always land behind what is
    // still to be read, so the body is the only large buffer; the pages it no longer uses go
    // back to the system.
    static void liftInPlace(std::string &body, const std::vector<Found> &plain, Lifted &out)
    {
        std::string json;
        json.reserve(body.size() - std::accumulate(plain.begin(), plain.end(), std::size_t(0), [](std::size_t n, const Found &f) {
            return n + f.end - f.begin;
        }));
        std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> spans; // index, (offset, length)
        constexpr std::size_t kChunk = 64 * 1024; // characters: a multiple of 4
        std::vector<unsigned char> scratch(kChunk / 4 * 3);
        std::size_t write = 0, read = 0;
        for (const Found &f : plain) {
            const std::string_view text(body.data() + f.begin, f.end - f.begin);
            if (!decodesWhole(text))
                continue; // left to the parser, whose answer stays the same
            const std::size_t quote = f.begin - 1;
            json.append(body, read, quote - read);
            json += '0';
            const std::size_t start = write;
            for (std::size_t at = 0; at < text.size(); at += kChunk) {
                const std::size_t n = std::min(kChunk, text.size() - at);
                std::size_t decoded = 0;
                if (sodium_base642bin(scratch.data(), scratch.size(), text.data() + at, n, nullptr, &decoded, nullptr,
                                      sodium_base64_VARIANT_ORIGINAL)
                    != 0)
                    throw ApiError(400, "Os dados de um anexo não estão em Base64.");
                std::memcpy(body.data() + write, scratch.data(), decoded);
                write += decoded;
            }
            spans.push_back({f.index, {start, write - start}});
            read = f.end + 1;
        }
        if (spans.empty())
            return;
        json.append(body, read, std::string::npos);
        body.resize(write);
        releasePagesPastEnd(body);
        for (const auto &[index, span] : spans)
            out.inBody[index] = std::string_view(body.data() + span.first, span.second);
        out.json = std::move(json);
    }

    explicit AttachmentLifter(const std::string &text) : m_s(text) {}

    void space()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n'))
            ++m_i;
    }
    bool at(char c)
    {
        space();
        return m_i < m_s.size() && m_s[m_i] == c;
    }
    bool string(std::size_t &begin, std::size_t &end)
    {
        if (!at('"'))
            return false;
        begin = ++m_i;
        while (m_i < m_s.size() && m_s[m_i] != '"')
            m_i += m_s[m_i] == '\\' ? 2 : 1;
        if (m_i >= m_s.size())
            return false;
        end = m_i++;
        return true;
    }
    bool key(std::string_view &name)
    {
        std::size_t b = 0, e = 0;
        if (!string(b, e) || !at(':'))
            return false;
        ++m_i;
        name = std::string_view(m_s).substr(b, e - b);
        return true;
    }
    // Walks an object or a list, calling `member` for each member (or element) until it fails.
    template <typename Member>
    bool members(char open, char close, Member member)
    {
        if (!at(open))
            return false;
        ++m_i;
        if (at(close)) {
            ++m_i;
            return true;
        }
        for (;;) {
            if (!member())
                return false;
            if (at(',')) {
                ++m_i;
                continue;
            }
            if (!at(close))
                return false;
            ++m_i;
            return true;
        }
    }
    bool value(int depth)
    {
        if (depth > ApiRequest::kMaxJsonDepth)
            return false;
        space();
        if (m_i >= m_s.size())
            return false;
        std::size_t b = 0, e = 0;
        switch (m_s[m_i]) {
        case '"':
            return string(b, e);
        case '{':
            return members('{', '}', [&] {
                std::string_view name;
                return key(name) && value(depth + 1);
            });
        case '[':
            return members('[', ']', [&] { return value(depth + 1); });
        default: {
            const std::size_t start = m_i;
            while (m_i < m_s.size() && std::string_view(",}] \t\r\n").find(m_s[m_i]) == std::string_view::npos)
                ++m_i;
            return m_i > start;
        }
        }
    }
    bool attachment(std::size_t index)
    {
        space();
        if (m_i >= m_s.size() || m_s[m_i] != '{')
            return value(2);
        bool seen = false;
        return members('{', '}', [&] {
            std::string_view name;
            if (!key(name))
                return false;
            if (name != "data")
                return value(3);
            if (seen)
                return false; // which one the parser keeps is its business
            seen = true;
            Found f{index, 0, 0};
            if (!at('"'))
                return value(3);
            if (!string(f.begin, f.end))
                return false;
            m_found.push_back(f);
            return true;
        });
    }
    bool topLevel()
    {
        bool seen = false;
        const bool ok = members('{', '}', [&] {
            std::string_view name;
            if (!key(name))
                return false;
            if (name != "attachments")
                return value(1);
            if (seen)
                return false;
            seen = true;
            space();
            if (m_i >= m_s.size() || m_s[m_i] != '[')
                return value(1);
            std::size_t index = 0;
            return members('[', ']', [&] { return attachment(index++); });
        });
        space();
        return ok && m_i == m_s.size();
    }

    const std::string &m_s;
    std::size_t m_i = 0;
    std::vector<Found> m_found;
};

std::vector<MailAddress> recipients(const nlohmann::json &body, const char *key)
{
    std::vector<MailAddress> out;
    if (!body.contains(key) || body[key].is_null())
        return out;
    if (!body[key].is_array())
        throw ApiError(400, std::string("\"") + key + "\" deve ser uma lista de endereços.");
    for (const auto &a : body[key]) {
        if (!a.is_object() || !a.contains("email") || !a["email"].is_string()
            || (a.contains("name") && !a["name"].is_null() && !a["name"].is_string()))
            throw ApiError(400, std::string("Cada endereço de \"") + key + "\" deve ter \"email\" e \"name\" como texto.");
        std::string email = a["email"].get<std::string>();
        email.erase(0, email.find_first_not_of(" \t\r\n"));
        email.erase(email.find_last_not_of(" \t\r\n") + 1);
        std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!FieldSyntax::isAddress(email))
            throw ApiError(400, "Endereço inválido: " + a["email"].get<std::string>());
        std::string name = a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>() : std::string();
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }), name.end());
        out.push_back({name, email});
    }
    return out;
}

std::string textMember(const nlohmann::json &body, const char *key)
{
    if (!body.contains(key) || body[key].is_null())
        return {};
    if (!body[key].is_string())
        throw ApiError(400, std::string("\"") + key + "\" deve ser texto.");
    return body[key].get<std::string>();
}

std::optional<std::pair<std::string, std::int64_t>> reference(const nlohmann::json &body, const char *key)
{
    if (!body.contains(key) || body[key].is_null())
        return std::nullopt;
    const auto &r = body[key];
    if (!r.is_object() || !r.contains("folder") || !r["folder"].is_string() || !r.contains("uid")
        || !r["uid"].is_number_integer())
        throw ApiError(400, std::string("\"") + key + "\" deve ter \"folder\" (texto) e \"uid\" (número).");
    return std::make_pair(r["folder"].get<std::string>(), r["uid"].get<std::int64_t>());
}

std::string safeFilename(const std::string &name)
{
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != '/' && c != '\\' && c != 0x7f)
            out += static_cast<char>(c);
    return out.empty() ? "anexo" : out;
}

using Reference = std::optional<std::pair<std::string, std::int64_t>>;

// Threads a reply under its original and carries a forward's attachments.
void addOriginals(OutgoingMail &mail, MailStore &mailStore, std::int64_t mailboxId, const Reference &replyTo,
                  const Reference &forward, std::size_t &total)
{
    auto original = [&](const std::pair<std::string, std::int64_t> &ref) {
        const auto folder = mailStore.folder(mailboxId, ref.first);
        auto stored = folder ? mailStore.message(*folder, ref.second) : std::nullopt;
        if (!stored)
            throw ApiError(404, "A mensagem original não foi encontrada.");
        return std::move(stored->raw);
    };
    if (replyTo) {
        // Only its ids are read: its attachments are not decoded.
        const ParsedMessage orig = MessageParser::parseForFiling(original(*replyTo));
        if (!orig.messageId.empty()) {
            mail.inReplyTo = orig.messageId;
            mail.references = (orig.references.empty() ? std::string() : orig.references + " ") + "<" + orig.messageId + ">";
        }
    }
    if (forward) {
        std::string raw = original(*forward);
        // Sizes first, counted without keeping the bytes: a forward over the limit decodes nothing.
        const std::vector<MailAttachment> listed = MessageParser::parseForReading(raw).attachments;
        std::size_t largest = 0;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            total += listed[i].size;
            if (total > SendApi::kMaxAttachmentBytes)
                throw ApiError(413, "Os anexos passam de 25 MB. Envie arquivos menores.");
            if (listed[i].size > listed[largest].size)
                largest = i;
        }
        // All but the largest in one pass; the largest last, inside the source's buffer, which
        // becomes its bytes: the source and that attachment are never held side by side.
        std::vector<MailAttachment> decoded;
        if (!listed.empty()) {
            decoded = MessageParser::attachmentsExcept(raw, largest);
            if (largest < decoded.size())
                if (auto a = MessageParser::takeAttachment(raw, largest))
                    decoded[largest] = std::move(*a);
        }
        for (MailAttachment &a : decoded) {
            a.isInline = false;
            mail.attachments.push_back(std::move(a));
        }
    }
}

} // namespace

SendApi::SendApi(ApiContext &context)
    : m_context(context)
{
}

ApiResponse SendApi::send(ApiRequest &request, const Session &session)
{
    const MailboxAccess sender = mailboxAccess(m_context, request, session.accountId, request.query("mailbox"));
    std::map<std::size_t, std::string> lifted;
    std::map<std::size_t, std::string_view> liftedInBody;
    std::string carrier; // the body's buffer, when the attachments were decoded inside it
    nlohmann::json body;
    {
        std::string text = request.takeBody();
        AttachmentLifter::Lifted taken = AttachmentLifter::lift(text);
        lifted = std::move(taken.owned);
        liftedInBody = std::move(taken.inBody);
        if (taken.json) {
            body = ApiRequest::parseJsonObject(*taken.json);
            carrier = std::move(text); // the same buffer: the views stay good
        } else {
            body = ApiRequest::parseJsonObject(text);
        }
    } // the body's text is gone before anything is built
    OutgoingMail mail;
    mail.from = {"", sender.email};
    mail.to = recipients(body, "to");
    mail.cc = recipients(body, "cc");
    mail.bcc = recipients(body, "bcc");
    mail.subject = textMember(body, "subject");
    mail.text = textMember(body, "text");
    mail.subject.erase(std::remove_if(mail.subject.begin(), mail.subject.end(), [](char c) { return c == '\r' || c == '\n'; }),
                       mail.subject.end());
    if (mail.to.empty() && mail.cc.empty() && mail.bcc.empty())
        throw ApiError(400, "Informe pelo menos um destinatário.");
    if (mail.to.size() + mail.cc.size() + mail.bcc.size() > kMaxRecipients)
        throw ApiError(400, "Destinatários demais: no máximo " + std::to_string(kMaxRecipients) + " por mensagem.");

    std::size_t total = 0;
    if (body.contains("attachments") && !body["attachments"].is_null()) {
        if (!body["attachments"].is_array())
            throw ApiError(400, "\"attachments\" deve ser uma lista.");
        std::size_t index = 0;
        for (const auto &a : body["attachments"]) {
            const auto taken = lifted.find(index);
            const auto inBody = liftedInBody.find(index);
            ++index;
            const bool wasLifted = taken != lifted.end() || inBody != liftedInBody.end();
            if (!a.is_object() || !a.contains("data") || !(a["data"].is_string() || wasLifted)
                || (a.contains("filename") && !a["filename"].is_string())
                || (a.contains("content_type") && !a["content_type"].is_string()))
                throw ApiError(400, "Cada anexo deve ter \"filename\", \"content_type\" e \"data\" como texto.");
            MailAttachment att;
            att.filename = safeFilename(a.value("filename", std::string("anexo")));
            att.contentType = a.value("content_type", std::string("application/octet-stream"));
            if (att.contentType.size() > FieldSyntax::kMaxContentType)
                throw ApiError(400, "Tipo do anexo " + att.filename + " longo demais.");
            if (!FieldSyntax::isContentType(att.contentType))
                att.contentType = "application/octet-stream";
            std::size_t len = 0;
            if (taken != lifted.end()) {
                att.data = std::move(taken->second);
                len = att.data.size();
            } else if (inBody != liftedInBody.end()) {
                att.borrowed = inBody->second;
                len = att.borrowed.size();
            } else {
                const std::string &b64 = a["data"].get_ref<const std::string &>();
                att.data.resize(b64.size() * 3 / 4 + 3);
                if (sodium_base642bin(reinterpret_cast<unsigned char *>(att.data.data()), att.data.size(), b64.data(),
                                      b64.size(), " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL)
                    != 0)
                    throw ApiError(400, "Os dados do anexo " + att.filename + " não estão em Base64.");
                att.data.resize(len);
            }
            total += len;
            if (total > kMaxAttachmentBytes)
                throw ApiError(413, "Os anexos passam de 25 MB. Envie arquivos menores.");
            mail.attachments.push_back(std::move(att));
        }
    }
    const auto replyTo = reference(body, "reply_to");
    const auto forward = reference(body, "forward");
    body = nullptr; // the base64 text of the attachments is decoded: drop it before building

    // Everything that reads, builds or parses happens before the write transaction, which
    // then only files the copies: a large send must not hold every other writer.
    Store &store = m_context.store;
    if (m_context.sync && m_context.sync->isRemote(sender.mailboxId)) {
        // A mailbox on a provider sends through the provider; only an accepted message is filed.
        MailStore mailStore(store);
        addOriginals(mail, mailStore, sender.mailboxId, replyTo, forward, total);
        mail.date = Store::now();
        mail.messageId = MessageBuilder::newMessageId(sender.email.substr(sender.email.find('@') + 1));
        SmtpSender::Envelope envelope{sender.email, {}};
        std::set<std::string> once;
        for (const auto *list : {&mail.to, &mail.cc, &mail.bcc})
            for (const auto &a : *list)
                if (once.insert(a.email).second)
                    envelope.recipients.push_back(a.email);
        m_context.sync->send(sender.mailboxId, envelope, MessageBuilder::build(mail, false));
        const std::string ownCopy = MessageBuilder::build(mail, true);
        const PreparedMessage ownPrepared = MailStore::prepare(ownCopy);
        Store::Transaction tx(store);
        const auto sent = mailStore.folderByRole(sender.mailboxId, "sent");
        std::int64_t row = 0;
        if (sent) {
            const std::int64_t uid = mailStore.insert(*sent, ownCopy, ownPrepared, true);
            Statement &st = store.db().prepare("SELECT id FROM messages WHERE folder_id = ? AND uid = ?");
            st.bindAll(sent->id, uid);
            if (st.step())
                row = st.integer(0);
            st.reset();
        }
        ContactStore contacts(store);
        for (const auto *list : {&mail.to, &mail.cc, &mail.bcc})
            for (const auto &a : *list)
                contacts.remember(session.accountId, a.name, a.email);
        tx.commit();
        if (sent && row != 0 && m_context.sync->needsSentCopy(sender.mailboxId)) {
            m_context.sync->remote().journalAppend(sender.mailboxId, row, sent->remoteName);
            m_context.sync->kick(sender.mailboxId);
        }
        return ApiResponse::json({{"message_id", mail.messageId}});
    }
    MailStore mailStore(store);

    // Recipients the engine holds get their copy here; the others go out through the relay, and
    // without one nothing is stored. A mailbox that lives on a provider is not ours to deliver to.
    std::vector<std::string> unknown;
    std::vector<std::int64_t> targets;
    std::set<std::string> seenAddresses;
    for (const auto *list : {&mail.to, &mail.cc, &mail.bcc})
        for (const auto &a : *list) {
            if (!seenAddresses.insert(a.email).second)
                continue;
            const auto id = store.mailboxId(a.email);
            if (id && !(m_context.sync && m_context.sync->isRemote(*id)))
                targets.push_back(*id);
            else
                unknown.push_back(a.email);
        }
    RelayQueue *relay = m_context.sync ? m_context.sync->relay() : nullptr;
    if (!unknown.empty() && !relay) {
        std::string names;
        for (const auto &u : unknown)
            names += (names.empty() ? "" : ", ") + u;
        throw ApiError(422, "Não foi possível entregar para " + names
                                + ": este servidor só entrega para caixas que ele mantém. Nada foi enviado.");
    }

    addOriginals(mail, mailStore, sender.mailboxId, replyTo, forward, total);

    mail.date = Store::now();
    mail.messageId = MessageBuilder::newMessageId(sender.email.substr(sender.email.find('@') + 1));
    // The copies are written into the store as they are encoded, never whole in memory; what
    // filing reads (headers, text, which parts are attachments) comes from the same message
    // with the attachments left empty. Without Bcc the sender's copy and the recipients' are
    // the same bytes: built and parsed once.
    const BuiltMessage ownCopy(mail, true);
    std::optional<BuiltMessage> deliveredOwn;
    if (!mail.bcc.empty())
        deliveredOwn.emplace(mail, false);
    const BuiltMessage &delivered = deliveredOwn ? *deliveredOwn : ownCopy;
    const PreparedMessage ownPrepared = MailStore::prepare(ownCopy.withoutAttachmentBytes());
    const PreparedMessage deliveredPreparedOwn = deliveredOwn ? MailStore::prepare(delivered.withoutAttachmentBytes()) : PreparedMessage{};
    const PreparedMessage &deliveredPrepared = deliveredOwn ? deliveredPreparedOwn : ownPrepared;
    const auto streamed = [](const BuiltMessage &built) {
        return StreamedSource{built.size(), [&built](const std::function<void(std::string_view)> &put) { built.writeTo(put); }};
    };

    Store::Transaction tx(store);
    const auto sent = mailStore.folderByRole(sender.mailboxId, "sent");
    if (!sent)
        throw ApiError(409, "A caixa de envio não tem pasta de enviados.");
    mailStore.insert(*sent, streamed(ownCopy), ownPrepared, true);
    // The recipients' copies are the same bytes (attachments included): stored once, shared.
    const std::int64_t shared = targets.size() > 1 ? mailStore.storeSource(streamed(delivered)) : 0;
    for (const std::int64_t target : targets) {
        const auto inbox = mailStore.folderByRole(target, "inbox");
        if (!inbox)
            throw ApiError(409, "A caixa de destino não tem caixa de entrada.");
        mailStore.insert(*inbox, streamed(delivered), deliveredPrepared, false, false, shared);
    }
    ContactStore contacts(store);
    for (const auto *list : {&mail.to, &mail.cc, &mail.bcc})
        for (const auto &a : *list)
            contacts.remember(session.accountId, a.name, a.email);
    for (const std::int64_t target : targets)
        contacts.rememberForMailbox(target, "", sender.email);
    if (!unknown.empty())
        relay->enqueue(sender.mailboxId, sender.email, unknown, delivered.toString(), mail.subject);
    tx.commit();
    if (!unknown.empty())
        relay->kick();
    return ApiResponse::json({{"message_id", mail.messageId}});
}

} // namespace ostrel::engine
