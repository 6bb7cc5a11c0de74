/*
 * Parses a raw message with GMime and copies what the engine needs into a ParsedMessage that owns
 * its strings. The public methods all go through parseImpl() and differ only in two flags, for
 * decoding bodies and for decoding attachments. parseImpl() reads the headers, then a Walker
 * visits the MIME tree in order, taking the first suitable plain and HTML parts as bodies and
 * listing other leaf parts as attachments. The GMime tree is released at the end, so nothing
 * returned may point into it.
 */
#include "engine/mail/message_parser.h"

#include "engine/mail/gmime_runtime.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>

namespace ostrel::engine {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Groups are flattened: a group with two mailboxes adds two entries at its place in the list, and
// the group's own name is dropped. Addresses are lower-cased while display names keep their case.
void addAddresses(InternetAddressList *list, std::vector<MailAddress> &out)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            addAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia))
            continue;
        const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
        const char *name = internet_address_get_name(ia);
        out.push_back({name ? name : "", addr ? lower(addr) : ""});
    }
}

// Returns the part's content with its transfer encoding undone. With toUtf8 the result is also
// converted from the declared charset and is valid UTF-8; without it the decoded bytes are left as
// they are, as attachments need.
std::string contentBytes(GMimePart *part, bool toUtf8)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GMimeStream *mem = g_mime_stream_mem_new();
    GMimeStream *target = mem;
    GMimeStream *filtered = nullptr;
    if (toUtf8) {
        const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
        // With no charset, or one that is already UTF-8 or ASCII, there is nothing to convert.
        if (charset && g_ascii_strcasecmp(charset, "utf-8") != 0 && g_ascii_strcasecmp(charset, "us-ascii") != 0) {
            GMimeFilter *filter = g_mime_filter_charset_new(charset, "utf-8");
            // A charset that cannot be converted gives no filter; the bytes then go through
            // unconverted and the UTF-8 check below repairs them.
            if (filter) {
                filtered = g_mime_stream_filter_new(mem);
                g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
                g_object_unref(filter);
                target = filtered;
            }
        }
    }
    g_mime_data_wrapper_write_to_stream(content, target);
    if (filtered) {
        // The charset filter can hold back bytes until it is flushed, so this must come before the
        // memory stream is read, or the end of the text could be lost.
        g_mime_stream_flush(filtered);
        g_object_unref(filtered);
    }
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    // The byte array belongs to `mem`, so it is copied before `mem` is released.
    std::string out(reinterpret_cast<const char *>(bytes->data), bytes->len);
    g_object_unref(mem);
    // Invalid sequences are replaced by U+FFFD: a lone Latin-1 byte 0xE9 in undeclared text
    // becomes that character, and the text around it is kept.
    if (toUtf8 && !g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        gchar *fixed = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
        out = fixed;
        g_free(fixed);
    }
    return out;
}

// Visits one message's parts in document order and appends to the caller's `msg`. The two saw
// flags last for the whole walk, so an instance serves a single message.
struct Walker
{
    ParsedMessage &msg;
    bool wantBodies;
    bool wantAttachmentBytes;
    // Whether a body part was taken, kept apart from the text itself: an empty body still counts,
    // so parse() and attachments() agree on which parts are attachments.
    bool sawText = false;
    bool sawHtml = false;

    void walk(GMimeObject *obj, int depth = 0)
    {
        if (!obj)
            return;
        if (GMIME_IS_MULTIPART(obj)) {
            // The root has depth 0, so multiparts at depths 0 to 63 are opened and one at depth 64
            // is kept whole. This bounds the recursion however deeply the mail is nested.
            if (depth >= MessageParser::kMaxPartDepth) {
                keepOpaque(obj);
                return;
            }
            GMimeMultipart *mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(mp, i), depth + 1);
            return;
        }
        // An attached message becomes one .eml attachment named after its subject. Its own parts
        // are not walked, so its text cannot be taken for this message's body.
        if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            MailAttachment a;
            a.contentType = "message/rfc822";
            if (inner) {
                gchar *s = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
                a.data = s ? s : "";
                g_free(s);
                const char *subject = g_mime_message_get_subject(inner);
                a.filename = std::string(subject && *subject ? subject : "mensagem") + ".eml";
            } else {
                a.filename = "mensagem.eml";
            }
            msg.attachments.push_back(std::move(a));
            return;
        }
        if (!GMIME_IS_PART(obj))
            return;
        GMimePart *part = GMIME_PART(obj);
        GMimeContentType *ct = g_mime_object_get_content_type(obj);
        // A part without a content type counts as plain text, the MIME default.
        std::string type = "text/plain";
        if (ct) {
            if (gchar *t = g_mime_content_type_get_mime_type(ct)) {
                type = lower(t);
                g_free(t);
            }
        }
        const char *filename = g_mime_part_get_filename(part);
        const bool attachment = g_mime_part_is_attachment(part);
        const bool isText = type == "text/plain" || type == "text/html";
        // Only the first part of each text type becomes a body. Given plain, HTML and another
        // plain part, the first two fill text and html, and the third falls through to become an
        // attachment.
        if (isText && !attachment && !(filename && *filename && type == "text/plain" && sawText)) {
            if (type == "text/plain" && !sawText) {
                sawText = true;
                if (wantBodies)
                    msg.text = contentBytes(part, true);
                return;
            }
            if (type == "text/html" && !sawHtml) {
                sawHtml = true;
                if (wantBodies)
                    msg.html = contentBytes(part, true);
                return;
            }
        }
        MailAttachment a;
        a.filename = filename && *filename ? filename : "";
        a.contentType = type;
        const char *cid = g_mime_part_get_content_id(part);
        a.contentId = cid ? cid : "";
        GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
        // A part is inline if it states a disposition other than attachment. If it states none, a
        // content ID is enough, as with an image the HTML refers to by cid.
        a.isInline = !attachment && disp && !g_mime_content_disposition_is_attachment(disp);
        if (!attachment && !disp && !a.contentId.empty())
            a.isInline = true;
        if (wantAttachmentBytes)
            a.data = contentBytes(part, false);
        // The entry is added even when its bytes were not wanted, so names, types and order are
        // the same in either mode.
        msg.attachments.push_back(std::move(a));
    }

    // A nest too deep to walk stays whole: one attachment holding the entity as it was sent,
    // so nothing inside it is lost.
    void keepOpaque(GMimeObject *obj)
    {
        MailAttachment a;
        // Stands only when the entity's own type cannot be read.
        a.contentType = "multipart/mixed";
        if (GMimeContentType *ct = g_mime_object_get_content_type(obj)) {
            if (gchar *t = g_mime_content_type_get_mime_type(ct)) {
                a.contentType = lower(t);
                g_free(t);
            }
        }
        gchar *s = g_mime_object_to_string(obj, nullptr);
        a.data = s ? s : "";
        g_free(s);
        a.filename = "partes.eml";
        msg.attachments.push_back(std::move(a));
    }
};

ParsedMessage parseImpl(std::string_view raw, bool wantBodies, bool wantAttachmentBytes)
{
    GmimeRuntime::ensure();
    ParsedMessage out;
    // The message is let go before this returns, so the source need not be copied.
    GMimeStream *stream = GmimeRuntime::borrowedStream(raw);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    // The parser and stream references can go now; the message holds whatever it still needs of
    // them.
    g_object_unref(parser);
    g_object_unref(stream);
    // Unparseable input gives a ParsedMessage with all fields at their defaults.
    if (!message)
        return out;
    const char *subject = g_mime_message_get_subject(message);
    out.subject = subject ? subject : "";
    addAddresses(g_mime_message_get_from(message), out.from);
    addAddresses(g_mime_message_get_to(message), out.to);
    addAddresses(g_mime_message_get_cc(message), out.cc);
    addAddresses(g_mime_message_get_reply_to(message), out.replyTo);
    if (GDateTime *date = g_mime_message_get_date(message))
        out.date = g_date_time_to_unix(date);
    const char *mid = g_mime_message_get_message_id(message);
    out.messageId = mid ? mid : "";
    const char *refs = g_mime_object_get_header(GMIME_OBJECT(message), "References");
    out.references = refs ? refs : "";
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    const int count = headers ? g_mime_header_list_get_count(headers) : 0;
    // Headers are kept as a list, in message order, so repeated ones such as Received all survive.
    for (int i = 0; i < count; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
        const char *name = g_mime_header_get_name(h);
        const char *value = g_mime_header_get_value(h);
        out.headers.emplace_back(name ? name : "", value ? value : "");
    }
    Walker walker{out, wantBodies, wantAttachmentBytes};
    walker.walk(g_mime_message_get_mime_part(message));
    // The fallback name is given after the walk, to parts that declared none; attached messages
    // and opaque nests were already named.
    for (auto &a : out.attachments)
        if (a.filename.empty())
            a.filename = "anexo";
    // The subject, ID and header pointers above belong to the message and die here; `out` holds
    // copies.
    g_object_unref(message);
    return out;
}

} // namespace

ParsedMessage MessageParser::parse(std::string_view raw)
{
    return parseImpl(raw, true, true);
}

ParsedMessage MessageParser::parseForFiling(std::string_view raw)
{
    return parseImpl(raw, true, false);
}

std::vector<MailAttachment> MessageParser::attachments(std::string_view raw)
{
    // Bodies are still recognised but not decoded, so the list matches the one parse() gives.
    return parseImpl(raw, false, true).attachments;
}

} // namespace ostrel::engine
