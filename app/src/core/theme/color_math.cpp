/*
 * Converts colours between sRGB, XYZ and L* lightness, and finds a colour's CAM16 hue. Linear RGB
 * and XYZ use a scale where white has 100, while packed components run from 0 to 255. The hue
 * depends on one set of viewing conditions, computed on first use and then shared.
 */
#include "core/theme/color_math.h"

#include <algorithm>
#include <cmath>

namespace ostrel::color {

namespace {

constexpr Vec3 kWhitePointD65 = {95.047, 100.0, 108.883};

// Each row sums to the D65 white divided by 100, so linear RGB of 100, 100, 100 lands on the white
// point.
constexpr double kSrgbToXyz[3][3] = {
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
};

// XYZ to the CAM16 cone space.
constexpr double kM16[3][3] = {
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
};

// Inverse of labF. The cube gives way to a straight line near black, and both branches meet at L*
// 8, where ft is 24/116 and the result about 0.008856.
double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16) / 116;
}

double lerp(double a, double b, double t)
{
    return (1.0 - t) * a + t * b;
}

double signum(double x)
{
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

ViewingConditions makeStandard()
{
    // L* 50 has Y of about 18.42, which makes this about 11.73.
    const double adaptingLuminance = (200.0 / M_PI) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const Vec3 &xyz = kWhitePointD65;
    const double rW = xyz[0] * kM16[0][0] + xyz[1] * kM16[0][1] + xyz[2] * kM16[0][2];
    const double gW = xyz[0] * kM16[1][0] + xyz[1] * kM16[1][1] + xyz[2] * kM16[1][2];
    const double bW = xyz[0] * kM16[2][0] + xyz[1] * kM16[2][1] + xyz[2] * kM16[2][2];
    // A surround of 2.0 gives f = 1.0, so c takes the first branch and reaches its upper end,
    // 0.69.
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    // The degree of adaptation to the white point, here about 0.845; 1 would discount the
    // illuminant completely.
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    const double nc = f;
    // Scales each cone so that white moves towards 100 by the share d: the red cone of white
    // becomes 100 * d + rW * (1 - d).
    const Vec3 rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / kWhitePointD65[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const double ncb = nbb;
    const Vec3 factors = {std::pow(fl * rgbD[0] * rW / 100.0, 0.42), std::pow(fl * rgbD[1] * gW / 100.0, 0.42),
                          std::pow(fl * rgbD[2] * bW / 100.0, 0.42)};
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i)
        rgbA[i] = 400.0 * factors[i] / (factors[i] + 27.13);
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    return ViewingConditions{n, aw, nbb, ncb, c, nc, fl, std::pow(fl, 0.25), z, rgbD};
}

} // namespace

double linearized(int component)
{
    const double normalized = component / 255.0;
    // The sRGB curve is linear near black: component 10 (0.0392) falls here, 11 (0.0431) takes the
    // power branch.
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear)
{
    const double normalized = linear / 100.0;
    double value;
    if (normalized <= 0.0031308)
        value = normalized * 12.92;
    else
        value = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Adding 0.5 before floor rounds to the nearest step. Colours outside the sRGB range are
    // clamped, so negative input gives 0 and input above 100 gives 255.
    return std::clamp(static_cast<int>(std::floor(value * 255.0 + 0.5)), 0, 255);
}

double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

QRgb argbFromLinrgb(const Vec3 &linrgb)
{
    return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

QRgb argbFromLstar(double lstar)
{
    // Equal components make a neutral grey: L* 50 becomes Y 18.42 and then 119 in each channel.
    const int component = delinearized(yFromLstar(lstar));
    return qRgb(component, component, component);
}

Vec3 xyzFromArgb(QRgb argb)
{
    const Vec3 lin = {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
    Vec3 xyz;
    for (int i = 0; i < 3; ++i)
        xyz[i] = kSrgbToXyz[i][0] * lin[0] + kSrgbToXyz[i][1] * lin[1] + kSrgbToXyz[i][2] * lin[2];
    return xyz;
}

double sanitizeDegrees(double degrees)
{
    // fmod keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330;
    // 750 becomes 30.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

const ViewingConditions &ViewingConditions::standard()
{
    static const ViewingConditions conditions = makeStandard();
    return conditions;
}

double cam16Hue(QRgb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const Vec3 xyz = xyzFromArgb(argb);
    Vec3 adapted;
    for (int i = 0; i < 3; ++i) {
        const double cone = kM16[i][0] * xyz[0] + kM16[i][1] * xyz[1] + kM16[i][2] * xyz[2];
        const double discounted = vc.rgbD[i] * cone;
        // The magnitude is compressed and the sign put back afterwards, because pow of a negative
        // base with a fractional exponent is NaN.
        const double af = std::pow(vc.fl * std::abs(discounted) / 100.0, 0.42);
        adapted[i] = signum(discounted) * 400.0 * af / (af + 27.13);
    }
    // The opponent axes, a for red against green and b for yellow against blue; their angle is the
    // hue. Black leaves both at zero and answers 0.
    const double a = (11.0 * adapted[0] + -12.0 * adapted[1] + adapted[2]) / 11.0;
    const double b = (adapted[0] + adapted[1] - 2.0 * adapted[2]) / 9.0;
    const double degrees = std::atan2(b, a) * 180.0 / M_PI;
    if (degrees < 0)
        return degrees + 360.0;
    if (degrees >= 360.0)
        return degrees - 360.0;
    return degrees;
}

} // namespace ostrel::color
