#pragma once

#include <QRgb>

#include <array>

namespace ostrel::color {

using Vec3 = std::array<double, 3>;

// sRGB transfer functions and CIE L*, as used by the HCT colour space. Linear components run
// from 0 to 100; 8-bit components from 0 to 255.
[[nodiscard]] double linearized(int component);
[[nodiscard]] int delinearized(double linear);
[[nodiscard]] double yFromLstar(double lstar);
[[nodiscard]] double lstarFromY(double y);
[[nodiscard]] QRgb argbFromLinrgb(const Vec3 &linrgb);
[[nodiscard]] QRgb argbFromLstar(double lstar);
[[nodiscard]] Vec3 xyzFromArgb(QRgb argb);
[[nodiscard]] double sanitizeDegrees(double degrees);

// The CAM16 viewing conditions every HCT computation uses: D65 white, an adapting luminance
// of a mid-grey page lit at 200 lux, a mid-grey background and an average surround.
struct ViewingConditions
{
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    [[nodiscard]] static const ViewingConditions &standard();
};

// CAM16 hue angle (degrees) of an sRGB colour.
[[nodiscard]] double cam16Hue(QRgb argb);

} // namespace ostrel::color
