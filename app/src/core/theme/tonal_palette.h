#pragma once

#include <QRgb>

namespace ostrel {

// All tones (0 = black .. 100 = white) of one HCT hue and chroma.
class TonalPalette
{
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}

    [[nodiscard]] QRgb tone(double tone) const;
    [[nodiscard]] double hue() const { return m_hue; }
    [[nodiscard]] double chroma() const { return m_chroma; }

private:
    double m_hue;
    double m_chroma;
};

} // namespace ostrel
