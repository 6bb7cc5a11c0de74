#pragma once

#include <string>
#include <string_view>

namespace ostrel::engine {

// Lower-case, accent-free form of a text for case- and accent-insensitive matching.
class TextFold
{
public:
    [[nodiscard]] static std::string fold(std::string_view text);
};

} // namespace ostrel::engine
