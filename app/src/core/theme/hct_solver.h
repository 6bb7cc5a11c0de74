#pragma once

#include <QRgb>

namespace ostrel {

// Finds the sRGB colour of a given HCT hue, chroma and tone. When the chroma is out of the
// sRGB gamut at that hue and tone, answers the most chromatic colour there is with that hue
// and tone.
class HctSolver
{
public:
    [[nodiscard]] static QRgb solveToArgb(double hueDegrees, double chroma, double lstar);
};

} // namespace ostrel
