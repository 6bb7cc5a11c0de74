#pragma once

#include "engine/mail/parsed_message.h"

#include <string_view>

namespace ostrel::engine {

// Parses stored sources with GMime. Never throws on bad mail: what cannot be read stays empty.
class MessageParser
{
public:
    // Multiparts nested deeper than this are kept as one attachment with their whole source.
    static constexpr int kMaxPartDepth = 64;

    [[nodiscard]] static ParsedMessage parse(std::string_view raw);
    // The same without the attachments' bytes (their names, types and order are there): what
    // filing a message needs, without decoding megabytes it would drop.
    [[nodiscard]] static ParsedMessage parseForFiling(std::string_view raw);
    // Only the attachments (with their bytes), in the order "attachments" lists them.
    [[nodiscard]] static std::vector<MailAttachment> attachments(std::string_view raw);
};

} // namespace ostrel::engine
