#pragma once

#include "engine/mail/parsed_message.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::engine {

struct OutgoingMail
{
    MailAddress from;
    std::vector<MailAddress> to, cc, bcc;
    std::string subject;
    std::string text;
    std::string html; // optional alternative
    std::int64_t date = 0;
    std::string messageId; // without angle brackets
    std::string inReplyTo; // without angle brackets
    std::string references; // header value as written
    std::vector<MailAttachment> attachments;
    std::vector<std::pair<std::string, std::string>> extraHeaders;
};

// Builds RFC 5322 sources with GMime.
class MessageBuilder
{
public:
    // includeBcc: the sender's own copy keeps Bcc; delivered copies never carry it.
    [[nodiscard]] static std::string build(const OutgoingMail &mail, bool includeBcc);
    [[nodiscard]] static std::string newMessageId(const std::string &domain);
};

} // namespace ostrel::engine
