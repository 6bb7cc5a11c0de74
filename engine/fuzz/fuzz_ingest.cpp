// libFuzzer target for message ingestion: MIME parsing (the open's attachment sizes and each
// download against the whole parse), the remote-image filter on the HTML it
// yields (and on the raw bytes taken as HTML), classification, mbox splitting and the search
// text parser with both of its renderings (FTS5, PostgreSQL's tsquery) and the PostgreSQL search
// document, and the HTML-to-text step of import. Built and run by scripts/fuzz with clang; never part of the normal build.
#include "engine/import/mbox_splitter.h"
#include "engine/mail/classifier.h"
#include "engine/mail/mail_json.h"
#include "engine/mail/message_parser.h"
#include "engine/mail/remote_images.h"
#include "engine/search/search_pg.h"
#include "engine/search/search_query.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace ostrel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string raw(reinterpret_cast<const char *>(data), size);

    const ParsedMessage parsed = MessageParser::parse(raw);
    if (!parsed.html.empty()) {
        const RemoteImageResult blocked = processRemoteImages(parsed.html, false);
        const RemoteImageResult shown = processRemoteImages(parsed.html, true);
        if (shown.remoteImages != blocked.remoteImages)
            __builtin_trap(); // the count must not depend on whether images are shown
        if (processRemoteImages(blocked.html, false).remoteImages != 0)
            __builtin_trap(); // what was cleaned must stay clean
    }
    // What the open lists and what each download gives (decoded inside the source's buffer)
    // must be what the whole parse decodes.
    const std::vector<MailAttachment> whole = MessageParser::attachments(raw);
    const ParsedMessage reading = MessageParser::parseForReading(raw);
    if (reading.attachments.size() != whole.size())
        __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (reading.attachments[i].size != whole[i].data.size() || reading.attachments[i].filename != whole[i].filename)
            __builtin_trap();
        std::string source = raw;
        const auto taken = MessageParser::takeAttachment(source, i);
        if (!taken || taken->data != whole[i].data)
            __builtin_trap();
    }
    // HTML-only mail is indexed through its text at import.
    (void)MailJson::htmlToText(parsed.html.empty() ? raw : parsed.html);
    (void)processRemoteImages(raw, false);

    ClassifierInput input;
    input.fromAddress = parsed.from.empty() ? std::string() : parsed.from.front().email;
    input.headers = parsed.headers;
    (void)resolveCategory(input.fromAddress, {{"@x.com", "social"}}, classifyMessage(input), {"promotions"});

    (void)MboxSplitter::split(raw);
    try {
        const ParsedSearch search = parseSearch(raw.substr(0, 1200));
        (void)buildSearchSql(search);
        (void)buildPgSearchSql(search);
    } catch (const SearchError &) {
    }
    const std::string to = parsed.to.empty() ? std::string() : parsed.to.front().email;
    (void)searchDocument({parsed.subject, input.fromAddress, parsed.from.empty() ? std::string() : parsed.from.front().name,
                          to, parsed.text.empty() ? raw : parsed.text});
    return 0;
}
