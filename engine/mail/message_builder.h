#pragma once

#include "engine/mail/parsed_message.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GMimeMessage GMimeMessage;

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

// A message built once and written out as many times as it is filed, always to the same bytes
// (its boundaries are fixed when it is built). It borrows the attachments' bytes from the mail
// it was built from, which must outlive it.
class BuiltMessage
{
public:
    BuiltMessage(const OutgoingMail &mail, bool includeBcc);
    ~BuiltMessage();
    BuiltMessage(const BuiltMessage &) = delete;
    BuiltMessage &operator=(const BuiltMessage &) = delete;

    [[nodiscard]] std::int64_t size() const { return m_size; }
    // Hands the source to `put` in consecutive pieces adding up to size().
    void writeTo(const std::function<void(std::string_view)> &put) const;
    [[nodiscard]] std::string toString() const;
    // The same message with every attachment empty: the same headers, text and parts, which is
    // all that filing reads, without holding the attachments' bytes once more.
    [[nodiscard]] std::string withoutAttachmentBytes() const;

private:
    const OutgoingMail &m_mail;
    bool m_includeBcc;
    std::vector<std::string> m_boundaries;
    GMimeMessage *m_message = nullptr;
    std::int64_t m_size = 0;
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
