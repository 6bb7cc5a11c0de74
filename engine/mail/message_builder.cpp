/*
 * Assembles an OutgoingMail into a GMime tree and serialises it. BuiltMessage builds the tree once
 * in its constructor, measures it, and records the multipart boundaries it was given, so writeTo()
 * and toString() only walk the finished tree. withoutAttachmentBytes() assembles a second tree
 * from the same mail, replaying those boundaries to get matching structure.
 * MessageBuilder::build() wraps the whole path for callers that need the source just once.
 */
#include "engine/mail/message_builder.h"

#include "engine/auth/token_codec.h"
#include "engine/mail/gmime_runtime.h"

#include <gmime/gmime.h>

namespace ostrel::engine {

namespace {

void addAll(InternetAddressList *list, const std::vector<MailAddress> &addresses)
{
    for (const auto &a : addresses) {
        // A null name leaves the mailbox without a display name, instead of giving it an empty
        // one.
        InternetAddress *ia = internet_address_mailbox_new(a.name.empty() ? nullptr : a.name.c_str(), a.email.c_str());
        internet_address_list_add(list, ia);
        // The list holds its own reference, so this drops only the local one.
        g_object_unref(ia);
    }
}

GMimeObject *leafPart(const std::string &type, const std::string &subtype, std::string_view data,
                      GMimeContentEncoding encoding)
{
    GMimePart *part = g_mime_part_new_with_type(type.c_str(), subtype.c_str());
    // The attachment's bytes outlive the message built from them.
    GMimeStream *stream = GmimeRuntime::borrowedStream(data);
    // DEFAULT marks the stream as not yet encoded; the encoding set on the part below is applied
    // when the message is written.
    GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(stream);
    g_mime_part_set_content_encoding(part, encoding);
    return GMIME_OBJECT(part);
}

GMimeObject *textPart(const std::string &subtype, const std::string &text)
{
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(subtype.c_str());
    g_mime_text_part_set_text(part, text.c_str());
    // Quoted-printable keeps the body 7-bit with short lines, whatever the text contains.
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

} // namespace

std::string MessageBuilder::newMessageId(const std::string &domain)
{
    // At most 24 characters of the token are kept. The result has no angle brackets, as
    // OutgoingMail::messageId expects.
    return TokenCodec::generate().substr(0, 24) + "@" + (domain.empty() ? "ostrel.test" : domain);
}

namespace {

// Each multipart takes the next of `boundaries`, or a new one that is added to it.
void fixBoundary(GMimeMultipart *multipart, std::vector<std::string> &boundaries, std::size_t &next)
{
    if (next < boundaries.size()) {
        g_mime_multipart_set_boundary(multipart, boundaries[next].c_str());
    } else {
        // Null makes GMime generate a boundary, which is read back so that a later assembly can
        // reuse it.
        g_mime_multipart_set_boundary(multipart, nullptr);
        boundaries.emplace_back(g_mime_multipart_get_boundary(multipart));
    }
    ++next;
}

// The caller owns the returned reference. Boundaries are matched by position: with HTML and
// attachments, "alternative" takes index 0 and "mixed" index 1, so changing the order of the
// fixBoundary() calls changes which multipart gets which.
GMimeMessage *assemble(const OutgoingMail &mail, bool includeBcc, bool withAttachmentBytes,
                       std::vector<std::string> &boundaries)
{
    std::size_t nextBoundary = 0;
    GMimeMessage *message = g_mime_message_new(TRUE);
    addAll(g_mime_message_get_from(message), {mail.from});
    addAll(g_mime_message_get_to(message), mail.to);
    addAll(g_mime_message_get_cc(message), mail.cc);
    if (includeBcc)
        addAll(g_mime_message_get_bcc(message), mail.bcc);
    g_mime_message_set_subject(message, mail.subject.c_str(), "utf-8");
    GDateTime *date = g_date_time_new_from_unix_utc(mail.date);
    g_mime_message_set_date(message, date);
    g_date_time_unref(date);
    g_mime_message_set_message_id(message, mail.messageId.c_str());
    if (!mail.inReplyTo.empty())
        g_mime_object_set_header(GMIME_OBJECT(message), "In-Reply-To", ("<" + mail.inReplyTo + ">").c_str(), nullptr);
    if (!mail.references.empty())
        g_mime_object_set_header(GMIME_OBJECT(message), "References", mail.references.c_str(), nullptr);
    for (const auto &[name, value] : mail.extraHeaders)
        g_mime_object_set_header(GMIME_OBJECT(message), name.c_str(), value.c_str(), "utf-8");

    GMimeObject *body = textPart("plain", mail.text);
    // The plain text goes in first because readers of multipart/alternative prefer the last
    // version they can show.
    if (!mail.html.empty()) {
        GMimeMultipart *alt = g_mime_multipart_new_with_subtype("alternative");
        fixBoundary(alt, boundaries, nextBoundary);
        g_mime_multipart_add(alt, body);
        // The multipart now keeps the part alive; `body` is then pointed at the new outer
        // container, so one owned reference is carried forward.
        g_object_unref(body);
        GMimeObject *html = textPart("html", mail.html);
        g_mime_multipart_add(alt, html);
        g_object_unref(html);
        body = GMIME_OBJECT(alt);
    }
    // The "mixed" part wraps whatever `body` is by now, a lone text part or the "alternative"
    // pair, and the attachments follow it.
    if (!mail.attachments.empty()) {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        fixBoundary(mixed, boundaries, nextBoundary);
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        for (const auto &a : mail.attachments) {
            std::string type = a.contentType.empty() ? "application/octet-stream" : a.contentType;
            // "image/png" splits at index 5 into "image" and "png"; a type with no slash becomes
            // application/octet-stream.
            const auto slash = type.find('/');
            const std::string major = slash == std::string::npos ? "application" : type.substr(0, slash);
            const std::string minor = slash == std::string::npos ? "octet-stream" : type.substr(slash + 1);
            GMimeObject *part = leafPart(major, minor, withAttachmentBytes ? a.bytes() : std::string_view(""),
                                         GMIME_CONTENT_ENCODING_BASE64);
            g_mime_part_set_filename(GMIME_PART(part), a.filename.c_str());
            if (a.isInline) {
                g_mime_object_set_disposition(part, "inline");
                if (!a.contentId.empty())
                    g_mime_part_set_content_id(GMIME_PART(part), a.contentId.c_str());
            }
            g_mime_multipart_add(mixed, part);
            g_object_unref(part);
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(message, body);
    g_object_unref(body);

    return message;
}

} // namespace

BuiltMessage::BuiltMessage(const OutgoingMail &mail, bool includeBcc)
    : m_mail(mail)
    , m_includeBcc(includeBcc)
{
    GmimeRuntime::ensure();
    // The boundary list starts empty here, so each multipart generates its own and leaves it in
    // m_boundaries.
    m_message = assemble(mail, includeBcc, true, m_boundaries);
    m_size = GmimeRuntime::measure(GMIME_OBJECT(m_message), true);
}

BuiltMessage::~BuiltMessage()
{
    g_object_unref(m_message);
}

void BuiltMessage::writeTo(const std::function<void(std::string_view)> &put) const
{
    GmimeRuntime::writeTo(GMIME_OBJECT(m_message), true, put);
}

std::string BuiltMessage::toString() const
{
    std::string out;
    // m_size was measured from this same tree, so the appends need no regrowth.
    out.reserve(static_cast<std::size_t>(m_size));
    writeTo([&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::string BuiltMessage::withoutAttachmentBytes() const
{
    // assemble() may append to the list, hence a copy in this const method; the recorded list
    // already covers each multipart, so nothing new is generated.
    std::vector<std::string> boundaries = m_boundaries;
    GMimeMessage *message = assemble(m_mail, m_includeBcc, false, boundaries);
    std::string out = GmimeRuntime::write(GMIME_OBJECT(message), true);
    g_object_unref(message);
    return out;
}

std::string MessageBuilder::build(const OutgoingMail &mail, bool includeBcc)
{
    return BuiltMessage(mail, includeBcc).toString();
}

} // namespace ostrel::engine
