#pragma once

#include "engine/mail/parsed_message.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::engine {

// Parses stored sources with GMime. Never throws on bad mail: what cannot be read stays empty.
class MessageParser
{
public:
    // Multiparts nested deeper than this are kept as one attachment with their whole source.
    static constexpr int kMaxPartDepth = 64;

    [[nodiscard]] static ParsedMessage parse(std::string_view raw);
    // The same without the attachments' bytes, each with its decoded size (MailAttachment::size)
    // counted as it is decoded: what opening a message shows, without holding megabytes of
    // attachments beside the source.
    [[nodiscard]] static ParsedMessage parseForReading(std::string_view raw);
    // Without the attachments' bytes or sizes (their names, types and order are there): what
    // filing a message needs, without decoding megabytes it would drop.
    [[nodiscard]] static ParsedMessage parseForFiling(std::string_view raw);
    // Only the attachments (with their bytes), in the order "attachments" lists them.
    [[nodiscard]] static std::vector<MailAttachment> attachments(std::string_view raw);
    // The same, but attachment `index` is listed without its bytes (for takeAttachment).
    [[nodiscard]] static std::vector<MailAttachment> attachmentsExcept(std::string_view raw, std::size_t index);
    // Attachment `index` of that order with its bytes, nothing else decoded; nullopt when there is
    // none. `source` is used up (empty afterwards): a part is decoded inside its buffer, over the
    // encoded text already read, so the source and the decoded bytes are never held side by side.
    [[nodiscard]] static std::optional<MailAttachment> takeAttachment(std::string &source, std::size_t index);
};

} // namespace ostrel::engine
