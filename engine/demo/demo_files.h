#pragma once

#include <cstdint>
#include <string>

namespace ostrel::engine {

// Small valid files for demo attachments, made in code.
class DemoFiles
{
public:
    // A one-page PDF showing the given lines of text (ASCII).
    [[nodiscard]] static std::string pdf(const std::string &title, const std::string &line);
    // An RGB PNG filled with a two-colour diagonal pattern.
    [[nodiscard]] static std::string png(int width, int height, std::uint32_t rgbA, std::uint32_t rgbB);
    // An 8×8 baseline grey JPEG.
    [[nodiscard]] static std::string jpeg();
};

} // namespace ostrel::engine
