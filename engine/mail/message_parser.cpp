#include "engine/mail/message_parser.h"

#include "engine/mail/buffer_pages.h"
#include "engine/mail/gmime_runtime.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <stdexcept>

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

// The body of a text part, in UTF-8.
std::string textOf(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    std::string out;
    GmimeRuntime::writeThrough(
        [&](GMimeStream *sink) {
            const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
            GMimeFilter *filter = charset && g_ascii_strcasecmp(charset, "utf-8") != 0 && g_ascii_strcasecmp(charset, "us-ascii") != 0
                                      ? g_mime_filter_charset_new(charset, "utf-8")
                                      : nullptr;
            if (!filter) {
                g_mime_data_wrapper_write_to_stream(content, sink);
                return;
            }
            GMimeStream *filtered = g_mime_stream_filter_new(sink);
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
            g_object_unref(filter);
            g_mime_data_wrapper_write_to_stream(content, filtered);
            g_mime_stream_flush(filtered);
            g_object_unref(filtered);
        },
        [&](std::string_view piece) { out.append(piece); });
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        gchar *fixed = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
        out = fixed;
        g_free(fixed);
    }
    return out;
}

// How much of an attachment's bytes a parse keeps.
enum class Bytes {
    None, // names, types and order only
    Sizes, // and each one's decoded size, its bytes counted and dropped
    All, // and the bytes of each
    One, // the bytes of one, chosen by its index
    AllBut, // the bytes of each but one, chosen by its index
};

// Where the one attachment asked for was decoded inside the source: `length` bytes at `offset`.
struct InPlace
{
    std::string *source = nullptr;
    bool used = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct Walker
{
    ParsedMessage &msg;
    bool wantBodies;
    Bytes bytes;
    std::size_t only = 0; // Bytes::One: its index
    InPlace *inPlace = nullptr; // Bytes::One: the source to decode it in, when it allows
    bool done = false; // Bytes::One: taken, nothing more to walk
    // Whether a body part was taken, kept apart from the text itself: an empty body still counts,
    // so parse() and attachments() agree on which parts are attachments.
    bool sawText = false;
    bool sawHtml = false;

    void walk(GMimeObject *obj, int depth = 0)
    {
        if (!obj || done)
            return;
        if (GMIME_IS_MULTIPART(obj)) {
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
        if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            MailAttachment a;
            a.contentType = "message/rfc822";
            if (inner) {
                const char *subject = g_mime_message_get_subject(inner);
                a.filename = std::string(subject && *subject ? subject : "mensagem") + ".eml";
            } else {
                a.filename = "mensagem.eml";
            }
            take(a, inner ? GMIME_OBJECT(inner) : nullptr);
            msg.attachments.push_back(std::move(a));
            return;
        }
        if (!GMIME_IS_PART(obj))
            return;
        GMimePart *part = GMIME_PART(obj);
        GMimeContentType *ct = g_mime_object_get_content_type(obj);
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
        if (isText && !attachment && !(filename && *filename && type == "text/plain" && sawText)) {
            if (type == "text/plain" && !sawText) {
                sawText = true;
                if (wantBodies)
                    msg.text = textOf(part);
                return;
            }
            if (type == "text/html" && !sawHtml) {
                sawHtml = true;
                if (wantBodies)
                    msg.html = textOf(part);
                return;
            }
        }
        MailAttachment a;
        a.filename = filename && *filename ? filename : "";
        a.contentType = type;
        const char *cid = g_mime_part_get_content_id(part);
        a.contentId = cid ? cid : "";
        GMimeContentDisposition *disp = g_mime_object_get_content_disposition(obj);
        a.isInline = !attachment && disp && !g_mime_content_disposition_is_attachment(disp);
        if (!attachment && !disp && !a.contentId.empty())
            a.isInline = true;
        take(a, part);
        msg.attachments.push_back(std::move(a));
    }

    // A nest too deep to walk stays whole: one attachment holding the entity as it was sent,
    // so nothing inside it is lost.
    void keepOpaque(GMimeObject *obj)
    {
        MailAttachment a;
        a.contentType = "multipart/mixed";
        if (GMimeContentType *ct = g_mime_object_get_content_type(obj)) {
            if (gchar *t = g_mime_content_type_get_mime_type(ct)) {
                a.contentType = lower(t);
                g_free(t);
            }
        }
        a.filename = "partes.eml";
        take(a, obj);
        msg.attachments.push_back(std::move(a));
    }

    // Whether the attachment about to be listed is one whose bytes are wanted.
    [[nodiscard]] bool wanted()
    {
        if (bytes == Bytes::AllBut)
            return msg.attachments.size() != only;
        if (bytes != Bytes::One)
            return bytes == Bytes::All;
        done = msg.attachments.size() == only;
        return done;
    }

    // An embedded message or a nest, as written out again.
    void take(MailAttachment &a, GMimeObject *entity)
    {
        const auto write = [entity](GMimeStream *stream) {
            if (entity)
                g_mime_object_write_to_stream(entity, nullptr, stream);
        };
        if (bytes == Bytes::Sizes) {
            a.size = GmimeRuntime::count(write);
        } else if (wanted()) {
            GmimeRuntime::writeThrough(write, [&a](std::string_view piece) { a.data.append(piece); });
            a.size = a.data.size();
        }
    }

    // A part's bytes with their transfer encoding undone.
    void take(MailAttachment &a, GMimePart *part)
    {
        GMimeDataWrapper *content = g_mime_part_get_content(part);
        const auto write = [content](GMimeStream *stream) {
            if (content)
                g_mime_data_wrapper_write_to_stream(content, stream);
        };
        if (bytes == Bytes::Sizes) {
            a.size = GmimeRuntime::count(write);
            return;
        }
        if (!wanted() || !content)
            return;
        GMimeStream *encoded = g_mime_data_wrapper_get_stream(content);
        if (inPlace && encoded && GMIME_IS_STREAM_MEM(encoded) && GMIME_STREAM_MEM(encoded)->buffer
            && GMIME_STREAM_MEM(encoded)->buffer->data == reinterpret_cast<guint8 *>(inPlace->source->data())
            && encoded->bound_start >= 0) {
            decodeInPlace(a, write, encoded);
            return;
        }
        // No decoding gives more bytes than its input: the encoded size is room enough.
        const gint64 length = encoded ? g_mime_stream_length(encoded) : -1;
        if (length > 0)
            a.data.reserve(static_cast<std::size_t>(length));
        GmimeRuntime::writeThrough(write, [&a](std::string_view piece) { a.data.append(piece); });
        a.size = a.data.size();
    }

    // The part's content is a range of the source's own buffer (the parser keeps ranges of the
    // stream it reads, not copies): the decoded bytes are written over the encoded text from
    // the range's start, always behind what the decoder has read.
    void decodeInPlace(MailAttachment &a, const std::function<void(GMimeStream *)> &write, GMimeStream *encoded)
    {
        char *const base = inPlace->source->data();
        const auto start = static_cast<std::size_t>(encoded->bound_start);
        std::size_t written = 0;
        GmimeRuntime::writeThrough(write, [&](std::string_view piece) {
            if (encoded->position < 0 || start + written + piece.size() > static_cast<std::size_t>(encoded->position))
                throw std::runtime_error("an attachment decoded to more bytes than it was read from");
            std::memmove(base + start + written, piece.data(), piece.size());
            written += piece.size();
        });
        *inPlace = {inPlace->source, true, start, written};
        a.size = written;
    }
};

ParsedMessage parseImpl(std::string_view raw, bool wantBodies, Bytes bytes, std::size_t only = 0,
                        InPlace *inPlace = nullptr)
{
    GmimeRuntime::ensure();
    ParsedMessage out;
    // The message is let go before this returns, so the source need not be copied.
    GMimeStream *stream = GmimeRuntime::borrowedStream(raw);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parts' contents stay ranges of that stream (each holding a reference to it) instead
    // of copies of their megabytes; GMime's default, asked for all the same, as the download's
    // decoding in place relies on it.
    g_mime_parser_set_persist_stream(parser, TRUE);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!message)
        return out;
    struct Release
    {
        GMimeMessage *message;
        ~Release() { g_object_unref(message); }
    } release{message};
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
    for (int i = 0; i < count; ++i) {
        GMimeHeader *h = g_mime_header_list_get_header_at(headers, i);
        const char *name = g_mime_header_get_name(h);
        const char *value = g_mime_header_get_value(h);
        out.headers.emplace_back(name ? name : "", value ? value : "");
    }
    Walker walker{out, wantBodies, bytes, only, inPlace};
    walker.walk(g_mime_message_get_mime_part(message));
    for (auto &a : out.attachments)
        if (a.filename.empty())
            a.filename = "anexo";
    return out;
}

} // namespace

ParsedMessage MessageParser::parse(std::string_view raw)
{
    return parseImpl(raw, true, Bytes::All);
}

ParsedMessage MessageParser::parseForReading(std::string_view raw)
{
    return parseImpl(raw, true, Bytes::Sizes);
}

ParsedMessage MessageParser::parseForFiling(std::string_view raw)
{
    return parseImpl(raw, true, Bytes::None);
}

std::vector<MailAttachment> MessageParser::attachments(std::string_view raw)
{
    return parseImpl(raw, false, Bytes::All).attachments;
}

std::vector<MailAttachment> MessageParser::attachmentsExcept(std::string_view raw, std::size_t index)
{
    return parseImpl(raw, false, Bytes::AllBut, index).attachments;
}

std::optional<MailAttachment> MessageParser::takeAttachment(std::string &source, std::size_t index)
{
    InPlace inPlace{&source};
    ParsedMessage parsed = parseImpl(source, false, Bytes::One, index, &inPlace);
    std::optional<MailAttachment> out;
    if (index < parsed.attachments.size())
        out = std::move(parsed.attachments[index]);
    if (out && inPlace.used) {
        // GMime has let go of the buffer: the decoded bytes move to its front and the string
        // becomes the attachment's, its pages past them handed back.
        std::memmove(source.data(), source.data() + inPlace.offset, inPlace.length);
        source.resize(inPlace.length);
        releasePagesPastEnd(source);
        out->data = std::move(source);
    }
    std::string().swap(source);
    return out;
}

} // namespace ostrel::engine
