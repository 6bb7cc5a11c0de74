#pragma once

#include "engine/demo/demo_picture.h"

#include <cstdint>
#include <string>

namespace ostrel::engine {

// Valid files for demo attachments, made in code.
class DemoFiles
{
public:
    // A one-page PDF showing the given lines of text (ASCII).
    [[nodiscard]] static std::string pdf(const std::string &title, const std::string &line);
    // The picture as a PNG (libpng) and as a baseline JPEG (libjpeg) of the given quality.
    [[nodiscard]] static std::string png(const DemoPicture &picture);
    [[nodiscard]] static std::string jpeg(const DemoPicture &picture, int quality);
};

} // namespace ostrel::engine
