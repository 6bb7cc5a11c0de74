#pragma once

#include <string>

namespace ostrel::engine {

// UTF-8 encoding shared by the CSS tokenizer and the search folding.
class Utf8
{
public:
    // Appends the code point; surrogates and values past U+10FFFF become U+FFFD.
    static void append(std::string &out, char32_t cp);
};

} // namespace ostrel::engine
