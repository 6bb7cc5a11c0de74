#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::engine {

// Splits mbox files (the From_-line format written by mail programs) into RFC 5322 sources.
class MboxSplitter
{
public:
    struct Message
    {
        std::string raw;
        size_t line = 0; // line of its From_ line in the file, from 1
    };

    // True when the data starts like an mbox file ("From " on the first line).
    [[nodiscard]] static bool looksLikeMbox(std::string_view data);

    // A new message starts at a "From " line that comes after an empty line (or at the top of the
    // file) and carries something like a sender and a time, or anywhere at a line that has the
    // exact From_ form ("From sender Tue Mar  4 10:20:30 2025"). The From_ line itself is not part
    // of the message; ">From " lines lose one ">" (mboxrd), and the empty line that separates
    // two messages is dropped.
    [[nodiscard]] static std::vector<Message> split(std::string_view data);

    [[nodiscard]] static bool isFromLine(std::string_view line, bool afterEmptyLine);
};

} // namespace ostrel::engine
