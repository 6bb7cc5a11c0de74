#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::engine {

// Pictures for the demo's image attachments, drawn in code at seed time so that the image
// viewer has something worth looking at: 8-bit RGB, rows top to bottom.
struct DemoPicture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    enum class Light { day, dusk };

    // A lake among hills under a sky with clouds and the sun, with film grain of the given
    // strength (0: none; a photo has some, a lossless file stays smaller without). The same
    // seed draws the same picture.
    [[nodiscard]] static DemoPicture landscape(int width, int height, Light light, std::uint32_t seed,
                                               double grain = 10.0);
    // A square brand mark: a rounded tile with a colour gradient and a light disc.
    [[nodiscard]] static DemoPicture emblem(int size);
};

} // namespace ostrel::engine
