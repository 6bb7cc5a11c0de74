/*
 * Runs one IMAP connection through libetpan and turns its parsed responses into plain structs.
 * connect() comes first and checks the server's certificate, then login(), then select(), which
 * sets the folder that searches, fetches, flag changes and moves act on. The capabilities in
 * m_caps are reread as the connection advances and decide which command variant is sent. Library
 * results pass through check(), which throws ImapError and clears m_connected when the connection
 * can no longer be used. idle() blocks its thread, and interrupt() is the way to wake it from
 * another.
 */
#include "engine/sync/imap_session.h"

#include "engine/sync/tls_trust.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace ostrel::engine {

namespace {

// Frees a libetpan value when the scope ends, whatever way it ends.
template <typename T, void (*Free)(T *)>
struct Owned
{
    // Null means there is nothing to free, which is the state a failed command can leave behind.
    T *p = nullptr;
    Owned() = default;
    explicit Owned(T *v)
        : p(v)
    {
    }
    ~Owned()
    {
        if (p)
            Free(p);
    }
    // Copying is disabled because two owners of one pointer would free it twice.
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    // Hands ownership to the caller: p is cleared, so the destructor leaves the value alone.
    T *release()
    {
        T *v = p;
        p = nullptr;
        return v;
    }
};

// Fetch, list and search results are all plain clist values, and the type does not say what the
// elements are. Each needs its matching libetpan function, so each gets its own wrapper to name in
// Owned.
void freeFetchList(clist *l)
{
    mailimap_fetch_list_free(l);
}
void freeListResult(clist *l)
{
    mailimap_list_result_free(l);
}
void freeSearchResult(clist *l)
{
    mailimap_search_result_free(l);
}
void freeCapability(mailimap_capability_data *c)
{
    mailimap_capability_data_free(c);
}

// The cast to unsigned char matters: toupper() is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Called by libetpan while it sets up TLS, so that the server learns which host name is wanted and
// can pick its certificate. data is the host buffer that connect() passes in.
void setServerName(struct mailstream_ssl_context *context, void *data)
{
    mailstream_ssl_set_server_name(context, static_cast<char *>(data));
}

// Converts a server date to seconds since 1970 in UTC, with 0 for a missing date. timegm() reads
// the fields as UTC whatever the local time zone is, and the zone is taken off afterwards.
std::int64_t toEpoch(const mailimap_date_time *d)
{
    if (!d)
        return 0;
    std::tm tm{};
    tm.tm_year = d->dt_year - 1900;
    tm.tm_mon = d->dt_month - 1;
    tm.tm_mday = d->dt_day;
    tm.tm_hour = d->dt_hour;
    tm.tm_min = d->dt_min;
    tm.tm_sec = d->dt_sec;
    const std::int64_t utc = static_cast<std::int64_t>(timegm(&tm));
    // dt_zone is +HHMM as a number (-0300 is -300).
    const int zone = d->dt_zone;
    const int sign = zone < 0 ? -1 : 1;
    const int abs = zone < 0 ? -zone : zone;
    // For zone -300, abs is 300 and the offset is 3 * 3600 + 0 = 10800 seconds; with sign -1 it is
    // added, so 12:00 -0300 becomes 15:00 UTC. For +0530 the offset is 5 * 3600 + 30 * 60 = 19800,
    // and it is subtracted.
    return utc - sign * ((abs / 100) * 3600 + (abs % 100) * 60);
}

// Sets flags to true and does not clear any, so out must arrive with its flags off. Flags other
// than the three handled here are ignored.
void readFlags(const mailimap_msg_att_dynamic *dyn, ImapFlags &out)
{
    if (!dyn || !dyn->att_list)
        return;
    for (clistiter *it = clist_begin(dyn->att_list); it; it = clist_next(it)) {
        const auto *ff = static_cast<const mailimap_flag_fetch *>(clist_content(it));
        if (!ff || ff->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !ff->fl_flag)
            continue;
        switch (ff->fl_flag->fl_type) {
        case MAILIMAP_FLAG_SEEN:
            out.seen = true;
            break;
        case MAILIMAP_FLAG_FLAGGED:
            out.flagged = true;
            break;
        case MAILIMAP_FLAG_DELETED:
            out.deleted = true;
            break;
        default:
            break;
        }
    }
}

// Collects whatever items one FETCH response carries, in any order. Items that were not asked for
// or not sent keep their default values, so the same reader serves full fetches, flag fetches and
// Gmail id fetches. Callers drop results whose uid is 0.
ImapMessage readMessage(const mailimap_msg_att *att)
{
    ImapMessage m;
    for (clistiter *it = clist_begin(att->att_list); it; it = clist_next(it)) {
        const auto *item = static_cast<const mailimap_msg_att_item *>(clist_content(it));
        if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
            readFlags(item->att_data.att_dyn, m.flags);
        } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static) {
            const auto *s = item->att_data.att_static;
            switch (s->att_type) {
            case MAILIMAP_MSG_ATT_UID:
                m.flags.uid = s->att_data.att_uid;
                break;
            case MAILIMAP_MSG_ATT_INTERNALDATE:
                m.internalDate = toEpoch(s->att_data.att_internal_date);
                break;
            case MAILIMAP_MSG_ATT_RFC822_SIZE:
                m.size = s->att_data.att_rfc822_size;
                break;
            case MAILIMAP_MSG_ATT_BODY_SECTION:
                // The length is capped again here because a server may send more than the partial
                // fetch asked for.
                if (s->att_data.att_body_section && s->att_data.att_body_section->sec_body_part)
                    m.content.assign(s->att_data.att_body_section->sec_body_part,
                                     std::min<std::size_t>(s->att_data.att_body_section->sec_length,
                                                           ImapSession::kMaxMessageBytes));
                break;
            default:
                break;
            }
        } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_EXTENSION && item->att_data.att_extension_data) {
            const auto *ext = item->att_data.att_extension_data;
            // The extension data is a bare pointer, so its type is known only from the extension
            // that produced it. Comparing with the X-GM-MSGID extension is what makes the cast to
            // a 64-bit number valid.
            if (ext->ext_extension == &mailimap_extension_xgmmsgid && ext->ext_data)
                m.gmailId = *static_cast<const uint64_t *>(ext->ext_data);
        }
    }
    return m;
}

// A MIME token or quoted value from the server, kept to what cannot break the header it goes
// into (no line breaks, quotes or backslashes).
std::string headerSafe(const char *text)
{
    std::string out;
    // Null counts as empty text, and the result stops at 256 bytes so that a server cannot grow
    // the header without bound. Bytes from 0x80 up are kept.
    for (const char *c = text ? text : ""; *c && out.size() < 256; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != '"' && *c != '\\' && *c != 0x7f)
            out += *c;
    return out;
}

// A missing or unknown encoding is reported as 7bit, the MIME default. Free text from the server
// passes through headerSafe() because fetched parts carry it in a header.
std::string encodingName(const mailimap_body_fld_enc *e)
{
    if (!e)
        return "7bit";
    switch (e->enc_type) {
    case MAILIMAP_BODY_FLD_ENC_8BIT:
        return "8bit";
    case MAILIMAP_BODY_FLD_ENC_BINARY:
        return "binary";
    case MAILIMAP_BODY_FLD_ENC_BASE64:
        return "base64";
    case MAILIMAP_BODY_FLD_ENC_QUOTED_PRINTABLE:
        return "quoted-printable";
    case MAILIMAP_BODY_FLD_ENC_OTHER:
        return headerSafe(e->enc_value);
    default:
        return "7bit";
    }
}

// Walks the MIME tree and notes the readable text parts and whether there are attachments. Section
// numbers follow IMAP: children count from 1 and are joined with dots, so the second child of the
// first child is "1.2". The depth limit keeps a deeply nested structure from exhausting the stack.
void readStructure(const mailimap_body *body, const std::string &section, ImapStructure &out, int depth)
{
    if (!body || depth > 32)
        return;
    if (body->bd_type == MAILIMAP_BODY_MPART) {
        const auto *multi = body->bd_data.bd_body_mpart;
        if (!multi || !multi->bd_list)
            return;
        int i = 1;
        for (clistiter *it = clist_begin(multi->bd_list); it; it = clist_next(it), ++i)
            readStructure(static_cast<const mailimap_body *>(clist_content(it)),
                          section.empty() ? std::to_string(i) : section + "." + std::to_string(i), out, depth + 1);
        return;
    }
    const auto *one = body->bd_data.bd_body_1part;
    if (!one)
        return;
    std::string disposition;
    // Upper case lets the comparisons below ignore how the sender wrote it. The value stays empty
    // when no disposition was given.
    if (one->bd_ext_1part && one->bd_ext_1part->bd_disposition)
        disposition = upper(headerSafe(one->bd_ext_1part->bd_disposition->dsp_type));
    // A text part marked as an attachment skips this branch and is counted as an attachment below.
    // Other text returns from inside it, so a text/calendar part without a disposition is neither
    // collected nor counted.
    if (one->bd_type == MAILIMAP_BODY_TYPE_1PART_TEXT && one->bd_data.bd_type_text && disposition != "ATTACHMENT") {
        const auto *text = one->bd_data.bd_type_text;
        const std::string media = upper(headerSafe(text->bd_media_text));
        const std::string subtype = media == "PLAIN" ? "plain" : media == "HTML" ? "html" : "";
        const bool wanted = !subtype.empty()
            && std::none_of(out.texts.begin(), out.texts.end(), [&](const ImapTextPart &p) {
                   return p.mimeHeader.rfind("Content-Type: text/" + subtype + ";", 0) == 0;
               });
        if (wanted) {
            ImapTextPart part;
            // A message that is not multipart has no number of its own, and IMAP addresses its
            // single body as part 1.
            part.section = section.empty() ? "1" : section;
            part.mimeHeader = "Content-Type: text/" + subtype + ";";
            const auto *fields = text->bd_fields;
            if (fields && fields->bd_parameter && fields->bd_parameter->pa_list)
                for (clistiter *it = clist_begin(fields->bd_parameter->pa_list); it; it = clist_next(it)) {
                    const auto *p = static_cast<const mailimap_single_body_fld_param *>(clist_content(it));
                    const std::string name = headerSafe(p->pa_name);
                    // A parameter name is written without quotes, so one containing a space, ';'
                    // or '=' would change the meaning of the header and is left out. Values are
                    // quoted and have been through headerSafe().
                    if (!name.empty() && name.find_first_of(" ;=") == std::string::npos)
                        part.mimeHeader += " " + name + "=\"" + headerSafe(p->pa_value) + "\";";
                }
            // Each parameter ends in ';', and so does the bare type, so one is left over. With a
            // charset the line becomes: Content-Type: text/plain; charset="utf-8".
            part.mimeHeader.pop_back();
            part.mimeHeader += "\r\nContent-Transfer-Encoding: " + encodingName(fields ? fields->bd_encoding : nullptr) + "\r\n";
            out.texts.push_back(std::move(part));
        }
        return;
    }
    // Anything else is an attachment, unless it is shown inside the text (an inline image).
    if (disposition != "INLINE")
        out.hasAttachments = true;
}

// Turns the section of a response back into the dotted form that readStructure() builds, so [1, 2]
// becomes "1.2" and fetchTexts() can match bodies to parts. Sections without a part number give an
// empty string.
std::string sectionName(const mailimap_section *section)
{
    if (!section || !section->sec_spec || section->sec_spec->sec_type != MAILIMAP_SECTION_SPEC_SECTION_PART
        || !section->sec_spec->sec_data.sec_part || !section->sec_spec->sec_data.sec_part->sec_id)
        return {};
    std::string out;
    for (clistiter *it = clist_begin(section->sec_spec->sec_data.sec_part->sec_id); it; it = clist_next(it))
        out += (out.empty() ? "" : ".") + std::to_string(*static_cast<const uint32_t *>(clist_content(it)));
    return out;
}

// The caller takes over the set; in this file it goes to runFetch(), which frees it.
mailimap_set *uidSet(const std::vector<std::uint32_t> &uids)
{
    mailimap_set *set = mailimap_set_new_empty();
    for (const auto uid : uids)
        mailimap_set_add_single(set, uid);
    return set;
}

} // namespace

ImapSession::ImapSession(ServerUrl url, const TlsTrust &trust, std::chrono::seconds timeout)
    : m_url(std::move(url))
    , m_trust(trust)
    , m_timeout(timeout)
{
}

ImapSession::~ImapSession()
{
    if (m_imap)
        mailimap_free(m_imap);
}

// Turns a libetpan result code into an exception, with the server's last response added when there
// is one. Network and TLS failures also clear m_connected, so logout() will not talk to a broken
// connection. Other codes mean that the server turned down this one command, and the connection
// stays marked as usable.
void ImapSession::check(int rc, const char *what)
{
    // Connecting reports success as "authenticated" or "not authenticated" instead of plain
    // success, so all three codes count.
    if (rc == MAILIMAP_NO_ERROR || rc == MAILIMAP_NO_ERROR_AUTHENTICATED || rc == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        return;
    std::string text = std::string(what) + " failed";
    if (m_imap && m_imap->imap_response)
        text += std::string(": ") + m_imap->imap_response;
    if (rc == MAILIMAP_ERROR_STREAM || rc == MAILIMAP_ERROR_CONNECTION_REFUSED || rc == MAILIMAP_ERROR_PARSE
        || rc == MAILIMAP_ERROR_MEMORY || rc == MAILIMAP_ERROR_FATAL || rc == MAILIMAP_ERROR_BAD_STATE
        || rc == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION || rc == MAILIMAP_ERROR_PROTOCOL) {
        m_connected = false;
        throw ImapError(ImapError::Kind::Network, text);
    }
    if (rc == MAILIMAP_ERROR_SSL || rc == MAILIMAP_ERROR_STARTTLS) {
        m_connected = false;
        throw ImapError(ImapError::Kind::Tls, text);
    }
    throw ImapError(ImapError::Kind::Refused, text);
}

// Must run after the TLS handshake and before login(), so that no password goes to a server whose
// certificate was not accepted.
void ImapSession::verifyPeer()
{
    carray *chain = mailstream_get_certificate_chain(m_imap->imap_stream);
    std::vector<std::string> certs;
    if (chain) {
        for (unsigned i = 0; i < carray_count(chain); ++i) {
            const auto *der = static_cast<const MMAPString *>(carray_get(chain, i));
            if (der)
                certs.emplace_back(der->str, der->len);
        }
        // The certificates were copied into certs, so the chain can be released before verify()
        // gets a chance to throw.
        mailstream_certificate_chain_free(chain);
    }
    // An empty chain is passed on as well, which leaves the verdict to TlsTrust. Its TlsError
    // becomes an ImapError so that callers have one exception type to handle.
    try {
        m_trust.verify(certs, m_url.host);
    } catch (const TlsError &e) {
        m_connected = false;
        throw ImapError(ImapError::Kind::Tls, e.what());
    }
}

void ImapSession::refreshCapabilities()
{
    mailimap_capability_data *raw = nullptr;
    check(mailimap_capability(m_imap, &raw), "CAPABILITY");
    Owned<mailimap_capability_data, freeCapability> caps(raw);
    // The old list is dropped first, because what a server offers can change after STARTTLS and
    // after login. Names are stored in upper case, which has() relies on.
    m_caps.clear();
    if (!caps.p || !caps.p->cap_list)
        return;
    for (clistiter *it = clist_begin(caps.p->cap_list); it; it = clist_next(it)) {
        const auto *c = static_cast<const struct mailimap_capability *>(clist_content(it));
        if (c->cap_type == MAILIMAP_CAPABILITY_NAME && c->cap_data.cap_name)
            m_caps.push_back(upper(c->cap_data.cap_name));
    }
}

bool ImapSession::has(const char *capability) const
{
    return std::find(m_caps.begin(), m_caps.end(), upper(capability)) != m_caps.end();
}

void ImapSession::connect()
{
    // Allows connect() to be called again on the same object: the earlier libetpan session goes
    // before a new one is made.
    if (m_imap)
        mailimap_free(m_imap);
    m_imap = mailimap_new(0, nullptr);
    if (!m_imap)
        throw ImapError(ImapError::Kind::Network, "no memory for an IMAP session");
    // Set before connecting so that the timeout applies to the connection attempt too.
    mailimap_set_timeout(m_imap, static_cast<time_t>(m_timeout.count()));
    // The callback takes a non-const pointer, so it gets a local copy of the host name, which
    // lives until the handshake is over.
    std::string host = m_url.host;
    int rc = 0;
    if (m_url.implicitTls) {
        rc = mailimap_ssl_connect_with_callback(m_imap, host.c_str(), m_url.port, setServerName, host.data());
        check(rc, "connect");
        m_connected = true;
        verifyPeer();
    } else {
        rc = mailimap_socket_connect(m_imap, host.c_str(), m_url.port);
        check(rc, "connect");
        m_connected = true;
        // The capabilities have to be read in clear text here, since has("STARTTLS") looks them up
        // in m_caps. Without STARTTLS the connection is given up instead of going on unencrypted.
        refreshCapabilities();
        if (!has("STARTTLS"))
            throw ImapError(ImapError::Kind::Tls, "the server does not offer STARTTLS");
        check(mailimap_socket_starttls_with_callback(m_imap, setServerName, host.data()), "STARTTLS");
        verifyPeer();
    }
    // Replaces anything learned before encryption with what the server says over TLS.
    refreshCapabilities();
}

// Separates three outcomes: a temporary refusal is a Network error that can be retried, any other
// refused login is an Auth error, and the remaining codes go through check().
void ImapSession::login(const std::string &user, const std::string &password)
{
    const int rc = mailimap_login(m_imap, user.c_str(), password.c_str());
    if (rc == MAILIMAP_ERROR_LOGIN) {
        const std::string said = m_imap->imap_response ? m_imap->imap_response : "";
        // A server that is down for a moment is not a wrong password.
        if (said.find("[UNAVAILABLE]") != std::string::npos || said.find("[INUSE]") != std::string::npos)
            throw ImapError(ImapError::Kind::Network, "login refused for now: " + said);
        throw ImapError(ImapError::Kind::Auth, "login refused: " + said);
    }
    check(rc, "LOGIN");
    // Servers often announce more once the user is known, so checks such as has("MOVE") need the
    // list from after login.
    refreshCapabilities();
}

// Names are returned as the server sent them; decodeImapFolderName() makes them readable. Commands
// such as select() pass the name on without encoding it, so they need this raw form.
std::vector<ImapFolderInfo> ImapSession::list()
{
    clist *raw = nullptr;
    check(mailimap_list(m_imap, "", "*", &raw), "LIST");
    Owned<clist, freeListResult> result(raw);
    std::vector<ImapFolderInfo> out;
    if (!result.p)
        return out;
    for (clistiter *it = clist_begin(result.p); it; it = clist_next(it)) {
        const auto *mb = static_cast<const mailimap_mailbox_list *>(clist_content(it));
        if (!mb || !mb->mb_name)
            continue;
        ImapFolderInfo f;
        f.name = mb->mb_name;
        f.delimiter = mb->mb_delimiter;
        if (mb->mb_flag) {
            // libetpan keeps \Noselect apart from extension flags. Both end up in one list, in
            // upper case and with a leading backslash, so "HasNoChildren" becomes
            // "\HASNOCHILDREN".
            if (mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG
                && mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
                f.attributes.emplace_back("\\NOSELECT");
            if (mb->mb_flag->mbf_oflags)
                for (clistiter *o = clist_begin(mb->mb_flag->mbf_oflags); o; o = clist_next(o)) {
                    const auto *flag = static_cast<const mailimap_mbx_list_oflag *>(clist_content(o));
                    if (flag->of_type == MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT && flag->of_flag_ext)
                        f.attributes.push_back("\\" + upper(flag->of_flag_ext));
                }
        }
        out.push_back(std::move(f));
    }
    return out;
}

// With CONDSTORE the folder's highest modification number is returned as well, and fetchFlags()
// can later use it as changedSince. Without it, highestModseq keeps its default.
ImapSelectInfo ImapSession::select(const std::string &folder)
{
    ImapSelectInfo info;
    if (has("CONDSTORE")) {
        uint64_t modseq = 0;
        check(mailimap_select_condstore(m_imap, folder.c_str(), &modseq), "SELECT");
        info.highestModseq = modseq;
    } else {
        check(mailimap_select(m_imap, folder.c_str()), "SELECT");
    }
    if (const auto *sel = m_imap->imap_selection_info) {
        info.uidValidity = sel->sel_uidvalidity;
        info.uidNext = sel->sel_uidnext;
        info.exists = sel->sel_exists;
    }
    return info;
}

std::vector<std::uint32_t> ImapSession::searchAll()
{
    return search(mailimap_search_key_new_all());
}

std::vector<std::uint32_t> ImapSession::searchFrom(std::uint32_t firstUid)
{
    // "n:*" also names the highest UID when it is below n: only what is at n or above counts.
    std::vector<std::uint32_t> out = search(mailimap_search_key_new_uid(mailimap_set_new_interval(firstUid, 0)));
    out.erase(std::remove_if(out.begin(), out.end(), [&](std::uint32_t uid) { return uid < firstUid; }), out.end());
    return out;
}

// Takes ownership of key and frees it before check() can throw. The result is sorted in ascending
// order because a server may list matches in any order.
std::vector<std::uint32_t> ImapSession::search(mailimap_search_key *key)
{
    clist *raw = nullptr;
    const int rc = mailimap_uid_search(m_imap, nullptr, key, &raw);
    mailimap_search_key_free(key);
    check(rc, "UID SEARCH");
    Owned<clist, freeSearchResult> result(raw);
    std::vector<std::uint32_t> out;
    if (result.p)
        for (clistiter *it = clist_begin(result.p); it; it = clist_next(it))
            out.push_back(*static_cast<const uint32_t *>(clist_content(it)));
    std::sort(out.begin(), out.end());
    return out;
}

// An empty list returns early because IMAP has no way to write an empty set.
std::vector<ImapMessage> ImapSession::fetch(const std::vector<std::uint32_t> &uids, Part part)
{
    if (uids.empty())
        return {};
    return fetchSet(uidSet(uids), true, part);
}

// Works with sequence numbers, which run from 1 to exists, so the newest messages can be fetched
// without knowing their UIDs. exists should come from the current select().
std::vector<ImapMessage> ImapSession::fetchNewest(std::uint32_t exists, std::uint32_t count)
{
    if (exists == 0 || count == 0)
        return {};
    // With exists 100 and count 30, first is 71, and 71 to 100 is 30 messages. When count covers
    // the whole folder, the range starts at 1.
    const std::uint32_t first = exists > count ? exists - count + 1 : 1;
    return fetchSet(mailimap_set_new_interval(first, exists), false, Part::Header);
}

// Builds the request for both fetch() and fetchNewest(). The UID is asked for even when the set
// holds sequence numbers, because readMessages() drops anything without one. type takes ownership
// of what is added to it, and runFetch() frees it together with set.
std::vector<ImapMessage> ImapSession::fetchSet(mailimap_set *set, bool byUid, Part part)
{
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_internaldate());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
    // This item is a Gmail extension, and a server that does not know it would reject the whole
    // command.
    if (has("X-GM-EXT-1"))
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_xgmmsgid());
    // A partial fetch bounds what an honest server sends; the header block is capped too.
    mailimap_section *section = part == Part::Header ? mailimap_section_new_header() : mailimap_section_new(nullptr);
    const std::uint32_t limit = part == Part::Whole ? kMaxMessageBytes : kLeadingBytes;
    // The PEEK form leaves the message unread; a plain body fetch would set \Seen on the server.
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section_partial(section, 0, limit));
    return readMessages(set, byUid, type, "UID FETCH");
}

// Takes ownership of set and type. The pointers given to each() belong to the result list, so
// anything to be kept must be copied before runFetch() returns.
void ImapSession::runFetch(mailimap_set *set, bool byUid, mailimap_fetch_type *type, const char *what,
                           const std::function<void(const mailimap_msg_att *)> &each)
{
    clist *raw = nullptr;
    const int rc = byUid ? mailimap_uid_fetch(m_imap, set, type, &raw) : mailimap_fetch(m_imap, set, type, &raw);
    // Everything is freed or put in an owner before check(), because an exception from there would
    // otherwise leak it. each() may throw for the same reason.
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    Owned<clist, freeFetchList> result(raw);
    check(rc, what);
    if (result.p)
        for (clistiter *it = clist_begin(result.p); it; it = clist_next(it))
            each(static_cast<const mailimap_msg_att *>(clist_content(it)));
}

std::vector<ImapMessage> ImapSession::readMessages(mailimap_set *set, bool byUid, mailimap_fetch_type *type, const char *what)
{
    std::vector<ImapMessage> out;
    runFetch(set, byUid, type, what, [&](const mailimap_msg_att *att) {
        ImapMessage m = readMessage(att);
        // A server may slip in FETCH responses nobody asked for, such as a flag change without a
        // UID. They cannot be tied to a message, so they are left out.
        if (m.flags.uid != 0)
            out.push_back(std::move(m));
    });
    return out;
}

// Returns messages with uid, flags and gmailId filled in and no content. The empty result on
// servers without the Gmail extension is not an error.
std::vector<ImapMessage> ImapSession::fetchGmailIds(const std::vector<std::uint32_t> &uids)
{
    if (uids.empty() || !has("X-GM-EXT-1"))
        return {};
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_xgmmsgid());
    return readMessages(uidSet(uids), true, type, "UID FETCH X-GM-MSGID");
}

// Asks for the MIME layout and size without any body, so large attachments are not downloaded.
// fetchTexts() can then load the text parts found here.
std::vector<ImapStructure> ImapSession::fetchStructure(const std::vector<std::uint32_t> &uids)
{
    std::vector<ImapStructure> out;
    if (uids.empty())
        return out;
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
    runFetch(uidSet(uids), true, type, "UID FETCH BODYSTRUCTURE", [&](const mailimap_msg_att *att) {
        ImapStructure m;
        for (clistiter *a = clist_begin(att->att_list); a; a = clist_next(a)) {
            const auto *item = static_cast<const mailimap_msg_att_item *>(clist_content(a));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static)
                continue;
            const auto *st = item->att_data.att_static;
            if (st->att_type == MAILIMAP_MSG_ATT_UID)
                m.uid = st->att_data.att_uid;
            else if (st->att_type == MAILIMAP_MSG_ATT_RFC822_SIZE)
                m.size = st->att_data.att_rfc822_size;
            else if (st->att_type == MAILIMAP_MSG_ATT_BODYSTRUCTURE)
                readStructure(st->att_data.att_bodystructure, {}, m, 0);
        }
        if (m.uid != 0)
            out.push_back(std::move(m));
    });
    return out;
}

// Fills in the bodies of the parts that fetchStructure() listed, with one command for the whole
// message. message.uid and each section must come from that call, and the same folder must still
// be selected. A part the server does not return keeps its body unchanged.
void ImapSession::fetchTexts(ImapStructure &message)
{
    if (message.texts.empty())
        return;
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    for (const auto &part : message.texts) {
        clist *ids = clist_new();
        std::size_t from = 0;
        // Splits the section at its dots: for "1.2" the first pass reads 1 and moves from to 2,
        // the second reads 2 and moves from to 4, which is past the length 3 and ends the loop.
        while (from <= part.section.size()) {
            const std::size_t dot = std::min(part.section.find('.', from), part.section.size());
            // Allocated with malloc() because libetpan releases the numbers itself, with free(),
            // when the section is freed.
            auto *n = static_cast<uint32_t *>(malloc(sizeof(uint32_t)));
            *n = static_cast<uint32_t>(std::stoul(part.section.substr(from, dot - from)));
            clist_append(ids, n);
            from = dot + 1;
        }
        mailimap_section *section = mailimap_section_new_part(mailimap_section_part_new(ids));
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section_partial(section, 0, kTextBytes));
    }
    runFetch(uidSet({message.uid}), true, type, "UID FETCH BODY[part]", [&](const mailimap_msg_att *att) {
        for (clistiter *a = clist_begin(att->att_list); a; a = clist_next(a)) {
            const auto *item = static_cast<const mailimap_msg_att_item *>(clist_content(a));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static
                || item->att_data.att_static->att_type != MAILIMAP_MSG_ATT_BODY_SECTION)
                continue;
            const auto *body = item->att_data.att_static->att_data.att_body_section;
            if (!body || !body->sec_body_part)
                continue;
            // Parts are matched by section name and not by position, since the server may answer
            // in a different order than asked.
            const std::string name = sectionName(body->sec_section);
            for (auto &part : message.texts)
                if (part.section == name)
                    part.body.assign(body->sec_body_part, std::min<std::size_t>(body->sec_length, kTextBytes));
        }
    });
}

// Reads the flags of the whole folder, or only of messages changed after changedSince when that is
// above 0 and the server has CONDSTORE. Because a server without it returns the full list, callers
// cannot take a missing UID alone as proof of either case.
std::vector<ImapFlags> ImapSession::fetchFlags(std::uint64_t changedSince)
{
    mailimap_fetch_type *type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    // 1 to 0 is libetpan's form of "1:*", meaning every message.
    mailimap_set *set = mailimap_set_new_interval(1, 0);
    clist *raw = nullptr;
    const int rc = changedSince > 0 && has("CONDSTORE")
        ? mailimap_uid_fetch_changedsince(m_imap, set, type, changedSince, &raw)
        : mailimap_uid_fetch(m_imap, set, type, &raw);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    check(rc, "UID FETCH FLAGS");
    Owned<clist, freeFetchList> result(raw);
    std::vector<ImapFlags> out;
    if (result.p)
        for (clistiter *it = clist_begin(result.p); it; it = clist_next(it)) {
            ImapMessage m = readMessage(static_cast<const mailimap_msg_att *>(clist_content(it)));
            if (m.flags.uid != 0)
                out.push_back(m.flags);
        }
    return out;
}

// The flag name is compared without regard to case. Anything other than \Seen and \Flagged selects
// \Deleted, so callers must pass one of these three.
void ImapSession::setFlag(std::uint32_t uid, const char *flag, bool on)
{
    mailimap_flag_list *flags = mailimap_flag_list_new_empty();
    const std::string name = upper(flag);
    mailimap_flag *f = name == "\\SEEN" ? mailimap_flag_new_seen()
        : name == "\\FLAGGED"           ? mailimap_flag_new_flagged()
                                        : mailimap_flag_new_deleted();
    mailimap_flag_list_add(flags, f);
    // The silent form tells the server not to send the new flags back. att takes over flags, which
    // takes over f, so freeing att releases all three.
    mailimap_store_att_flags *att = on ? mailimap_store_att_flags_new_add_flags_silent(flags)
                                       : mailimap_store_att_flags_new_remove_flags_silent(flags);
    mailimap_set *set = mailimap_set_new_single(uid);
    const int rc = mailimap_uid_store(m_imap, set, att);
    mailimap_set_free(set);
    mailimap_store_att_flags_free(att);
    check(rc, "UID STORE");
}

// Uses the best command on offer: MOVE, or else COPY followed by expunge(). The new UID is known
// when the server has UIDPLUS and reports it; otherwise the result is empty and the message has to
// be found in the target by other means.
std::optional<std::uint32_t> ImapSession::move(std::uint32_t uid, const std::string &target)
{
    mailimap_set *set = mailimap_set_new_single(uid);
    uint32_t validity = 0;
    mailimap_set *source = nullptr;
    mailimap_set *dest = nullptr;
    int rc = 0;
    const bool canMove = has("MOVE");
    if (canMove && has("UIDPLUS"))
        rc = mailimap_uidplus_uid_move(m_imap, set, target.c_str(), &validity, &source, &dest);
    else if (canMove)
        rc = mailimap_uid_move(m_imap, set, target.c_str());
    else if (has("UIDPLUS"))
        rc = mailimap_uidplus_uid_copy(m_imap, set, target.c_str(), &validity, &source, &dest);
    else
        rc = mailimap_uid_copy(m_imap, set, target.c_str());
    mailimap_set_free(set);
    std::optional<std::uint32_t> newUid;
    // One message was sent, so the first number of the destination set is its new UID.
    if (dest && dest->set_list && clist_begin(dest->set_list)) {
        const auto *item = static_cast<const mailimap_set_item *>(clist_content(clist_begin(dest->set_list)));
        newUid = item->set_first;
    }
    if (source)
        mailimap_set_free(source);
    if (dest)
        mailimap_set_free(dest);
    // Checked before expunge(), so a failed copy does not remove the original.
    check(rc, canMove ? "UID MOVE" : "UID COPY");
    if (!canMove)
        expunge(uid);
    return newUid;
}

void ImapSession::expunge(std::uint32_t uid)
{
    // IMAP expunges just those messages that carry \Deleted, so the flag has to be stored first.
    setFlag(uid, "\\Deleted", true);
    if (has("UIDPLUS")) {
        // UID EXPUNGE limits the removal to this message, leaving others marked \Deleted in place.
        mailimap_set *set = mailimap_set_new_single(uid);
        const int rc = mailimap_uid_expunge(m_imap, set);
        mailimap_set_free(set);
        check(rc, "UID EXPUNGE");
    } else {
        check(mailimap_expunge(m_imap), "EXPUNGE");
    }
}

// raw must be a complete message. The null date leaves the arrival time to the server.
void ImapSession::append(const std::string &folder, const std::string &raw, bool seen)
{
    mailimap_flag_list *flags = mailimap_flag_list_new_empty();
    if (seen)
        mailimap_flag_list_add(flags, mailimap_flag_new_seen());
    const int rc = mailimap_append(m_imap, folder.c_str(), flags, nullptr, raw.data(), raw.size());
    mailimap_flag_list_free(flags);
    check(rc, "APPEND");
}

ImapSession::IdleEnd ImapSession::idle(std::chrono::seconds max)
{
    // A server without IDLE does not announce new mail by itself, so the wait is cut to at most 60
    // seconds: a max of 300 waits 60, and a max of 20 waits 20. Unless it was interrupted, the
    // result is Activity even when nothing arrived, which makes the caller look for mail.
    if (!has("IDLE")) {
        // Without IDLE, look again every so often.
        const auto step = std::min<std::chrono::seconds>(max, std::chrono::seconds(60));
        if (mailstream_setup_idle(m_imap->imap_stream) != 0)
            throw ImapError(ImapError::Kind::Network, "cannot wait on the connection");
        m_idling = true;
        const int r = mailstream_wait_idle(m_imap->imap_stream, static_cast<int>(step.count()));
        m_idling = false;
        mailstream_unsetup_idle(m_imap->imap_stream);
        // NOOP gives the server a chance to report changes and shows through check() whether the
        // connection is still alive.
        check(mailimap_noop(m_imap), "NOOP");
        return r == MAILSTREAM_IDLE_INTERRUPTED ? IdleEnd::Interrupted : IdleEnd::Activity;
    }
    if (mailstream_setup_idle(m_imap->imap_stream) != 0)
        throw ImapError(ImapError::Kind::Network, "cannot wait on the connection");
    const int started = mailimap_idle(m_imap);
    if (started != MAILIMAP_NO_ERROR) {
        // The wait setup is undone before check() throws, so a refused IDLE does not leave the
        // stream prepared for waiting.
        mailstream_unsetup_idle(m_imap->imap_stream);
        check(started, "IDLE");
    }
    // Raised before the interrupt flag is taken, while interrupt() sets the flag before it looks
    // at m_idling. An interrupt that falls between the two steps is therefore noticed by one side
    // or the other.
    m_idling = true;
    // An interrupt that came before the wait began must not be lost for the whole wait.
    const int r = m_interrupt.exchange(false) ? MAILSTREAM_IDLE_INTERRUPTED
                                              : mailstream_wait_idle(m_imap->imap_stream, static_cast<int>(max.count()));
    m_idling = false;
    mailstream_unsetup_idle(m_imap->imap_stream);
    // No DONE is sent on a broken connection; the caller has to connect again.
    if (r == MAILSTREAM_IDLE_ERROR || r == MAILSTREAM_IDLE_CANCELLED) {
        m_connected = false;
        throw ImapError(ImapError::Kind::Network, "the connection dropped while waiting for mail");
    }
    // Ends IDLE on the server. Until this is done, the session cannot send another command, so it
    // also runs after an interrupt or a timeout.
    check(mailimap_idle_done(m_imap), "DONE");
    if (r == MAILSTREAM_IDLE_INTERRUPTED)
        return IdleEnd::Interrupted;
    return r == MAILSTREAM_IDLE_HASDATA ? IdleEnd::Activity : IdleEnd::Timeout;
}

void ImapSession::interrupt()
{
    m_interrupt = true;
    if (m_idling && m_imap && m_imap->imap_stream)
        mailstream_interrupt_idle(m_imap->imap_stream);
}

// The result of LOGOUT is ignored, since the session is over either way. Clearing m_connected
// makes a second call do nothing.
void ImapSession::logout()
{
    if (m_imap && m_connected)
        mailimap_logout(m_imap);
    m_connected = false;
}

// Decodes IMAP's modified UTF-7 into UTF-8. Text between '&' and '-' is base64 of UTF-16 units,
// and everything else is copied. If any part is malformed, the whole name is returned as it came
// instead of half decoded.
std::string decodeImapFolderName(const std::string &name)
{
    // A character's index is its 6-bit value. IMAP uses ',' where ordinary base64 has '/', because
    // '/' often separates folder levels.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '&') {
            out += name[i];
            continue;
        }
        const auto end = name.find('-', i + 1);
        if (end == std::string::npos)
            return name;
        // "&-" is the escape for a literal '&'. Setting i to the '-' lets the loop step past it.
        if (end == i + 1) {
            out += '&';
            i = end;
            continue;
        }
        std::vector<std::uint16_t> units;
        std::uint32_t bits = 0;
        int count = 0;
        for (std::size_t j = i + 1; j < end; ++j) {
            const auto v = alphabet.find(name[j]);
            if (v == std::string::npos)
                return name;
            // For "&AOc-" the values 0, 14 and 28 give 924 in 18 bits. Two bits are left over, so
            // the unit is 924 >> 2 = 231, which is U+00E7, "ç". Older bits shifted out of the top
            // were already used, and fewer than 16 bits left at the end are dropped as padding.
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            if (count >= 16) {
                count -= 16;
                units.push_back(static_cast<std::uint16_t>((bits >> count) & 0xFFFF));
            }
        }
        for (std::size_t k = 0; k < units.size(); ++k) {
            std::uint32_t cp = units[k];
            // Characters above U+FFFF arrive as two units. D83D and DE00 give 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600, and the extra ++k skips the second unit. Half a pair on its
            // own has no meaning and makes the name malformed.
            if (cp >= 0xD800 && cp < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
                ++k;
            } else if (cp >= 0xD800 && cp < 0xE000) {
                return name;
            }
            // Writes the code point as one to four UTF-8 bytes. U+00E7 takes the two-byte form:
            // 0xC0 | 3 = C3, then 0x80 | 0x27 = A7.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        i = end;
    }
    return out;
}

} // namespace ostrel::engine
