#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::engine {

struct MailAddress
{
    std::string name;
    std::string email;
};

struct MailAttachment
{
    std::string filename;
    std::string contentType;
    std::string data;
    bool isInline = false;
    std::string contentId;
    // Set instead of `data` when the bytes stay in a buffer the caller keeps (a send decodes
    // them inside its request body rather than into a buffer of their own).
    std::string_view borrowed;

    // Set by the parser: the decoded size in bytes, also where it does not keep `data`.
    std::uint64_t size = 0;

    [[nodiscard]] std::string_view bytes() const { return borrowed.data() ? borrowed : std::string_view(data); }
};

// What the engine reads out of one RFC 5322 message.
struct ParsedMessage
{
    std::string subject;
    std::vector<MailAddress> from, to, cc, replyTo;
    std::int64_t date = 0; // unix seconds, 0 when the message has none
    std::string messageId; // without angle brackets
    std::string references; // raw header value
    std::string text;
    std::string html;
    std::vector<MailAttachment> attachments;
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace ostrel::engine
