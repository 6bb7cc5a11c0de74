/*
 * Finds an sRGB colour with a wanted CAM16 hue, chroma and CIE tone. solveToArgb turns the tone
 * into luminance and first tries Newton's method on lightness J, which answers when the colour
 * lies in the gamut. Failing that, it searches the edge of the RGB cube: the plane of that
 * luminance cuts the cube in a polygon, and bisection narrows its outline to the point with the
 * right hue. Both ways share one set of matrices, built on first use from the standard viewing
 * conditions.
 */
#include "core/theme/hct_solver.h"

#include "core/theme/color_math.h"

#include <array>
#include <cmath>

namespace ostrel {

using color::Vec3;

namespace {

using Matrix = std::array<Vec3, 3>;

// Luminance weights that add up to 1, so white at 100, 100, 100 has a luminance of 100.
constexpr Vec3 kYFromLinrgb = {0.2126, 0.7152, 0.0722};

// The vector acts as a column here, whatever its name: each result is the dot product of one
// matrix row with it.
Vec3 multiply(const Vec3 &row, const Matrix &m)
{
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

Matrix inverse(const Matrix &m)
{
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return Matrix{Vec3{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                  Vec3{(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                  Vec3{(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
}

// Linear sRGB (0..100) straight to the discounted, luminance-scaled cone responses that feed
// the CAM16 non-linearity, and back.
struct Tables
{
    Matrix scaledDiscountFromLinrgb;
    Matrix linrgbFromScaledDiscount;
    std::array<double, 255> criticalPlanes;

    Tables()
    {
        constexpr double srgbToXyz[3][3] = {
            {0.41233895, 0.35762064, 0.18051042},
            {0.2126, 0.7152, 0.0722},
            {0.01932141, 0.11916382, 0.95034478},
        };
        constexpr double m16[3][3] = {
            {0.401288, 0.650173, -0.051461},
            {-0.250268, 1.204414, 0.045854},
            {-0.002079, 0.048952, 0.953127},
        };
        const auto &vc = color::ViewingConditions::standard();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += m16[i][k] * srgbToXyz[k][j];
                scaledDiscountFromLinrgb[i][j] = sum * vc.rgbD[i] * vc.fl / 100.0;
            }
        }
        linrgbFromScaledDiscount = inverse(scaledDiscountFromLinrgb);
        // Linear values halfway between neighbouring 8-bit components.
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            const double linear = normalized <= 0.040449936 ? normalized / 12.92
                                                            : std::pow((normalized + 0.055) / 1.055, 2.4);
            // Scaled to 0..100 like the other linear values: plane 0 is 0.5 / 255 = 0.00196, and
            // 0.00196 / 12.92 * 100 = 0.0152.
            criticalPlanes[i] = linear * 100.0;
        }
    }
};

const Tables &tables()
{
    static const Tables instance;
    return instance;
}

double signum(double x)
{
    return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0);
}

// Brings an angle into 0 to 2 pi. fmod keeps the sign of its first operand, so 8 pi is added
// first: -pi/2 becomes 7.5 pi and then 1.5 pi.
double sanitizeRadians(double angle)
{
    return std::fmod(angle + M_PI * 8, M_PI * 2);
}

// Keeps the fraction of the 0..255 value, which the plane search needs to tell on which side of a
// rounding threshold a point lies.
double trueDelinearized(double component)
{
    const double normalized = component / 100.0;
    double value;
    if (normalized <= 0.0031308)
        value = normalized * 12.92;
    else
        value = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return value * 255.0;
}

double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    // Solves the forward formula for its power term: an adapted value of 200 gives 27.13 * 200 /
    // 200 = 27.13. Above 400 the quotient turns negative, and the clamp keeps that from pow.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaled = multiply(linrgb, tables().scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when, going up from a, b is met before c, even across the wrap. For 350, 10 and 30 degrees
// the distances are 20 and 40, so it holds.
bool areInCyclicOrder(double a, double b, double c)
{
    return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

// Source and target must differ, or this divides by zero; bisectToLimit skips an axis on which
// they match.
double intercept(double source, double mid, double target)
{
    return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target)
{
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The n-th of the twelve edges of the RGB cube, cut by the plane of luminance y; none when
// the plane misses it.
Vec3 nthVertex(double y, int n)
{
    // Edges 0 to 3 run along red, 4 to 7 along green and 8 to 11 along blue; the remainders of n
    // pick the two fixed coordinates. For y = 50, edge 0 needs r = 50 / 0.2126 = 235 and misses,
    // while edge 4 has g = 50 / 0.7152 = 69.9 and hits.
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB, r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    if (n < 8) {
        const double b = coordA, r = coordB, g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    const double r = coordA, g = coordB, b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
}

std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left = {-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false;
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // After the first vertex both ends have the same hue and the cyclic test would reject
        // everything, so uncut lets the second one through. Later vertices count when they lie
        // inside the current arc, and replace the end that keeps the target between left and
        // right.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 midpoint(const Vec3 &a, const Vec3 &b)
{
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

// Plane i stands at i + 0.5 on the 8-bit scale: for 10.2 this gives 9 (at 9.5), and
// criticalPlaneAbove gives 10 (at 10.5).
int criticalPlaneBelow(double x)
{
    return static_cast<int>(std::floor(x - 0.5));
}

int criticalPlaneAbove(double x)
{
    return static_cast<int>(std::ceil(x - 0.5));
}

// Narrows the segment axis by axis until its ends lie between neighbouring rounding thresholds.
// Points on the segment keep luminance y, since both ends have it.
Vec3 bisectToLimit(double y, double targetHue)
{
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane, rPlane;
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // The indices span at most -1 to 255, and eight halvings bring 256 down to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            // With a gap of two or more the middle lies strictly between the ends, so it stays
            // within 0 to 254 even when an end is -1 or 255.
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const double coordinate = tables().criticalPlanes[static_cast<std::size_t>(mPlane)];
            const Vec3 mid = setCoordinate(left, coordinate, right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return midpoint(left, right);
}

// Newton's method on J for the colour of this hue and chroma whose luminance is y; zero when
// there is none inside the gamut.
QRgb findResultByJ(double hueRadians, double chroma, double y)
{
    // A starting guess near the answer: tone 50 has y = 18.4, which gives 47.2.
    double j = std::sqrt(y) * 11.0;
    const auto &vc = color::ViewingConditions::standard();
    const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
        // Both values scale with gamma, so the hue stays fixed while j moves.
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled = {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                             inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = multiply(scaled, tables().linrgbFromScaledDiscount);
        // Outside the gamut: zero stands for no answer and sends solveToArgb to the bisection.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0)
            return 0;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return color::argbFromLinrgb(linrgb);
        }
        // Luminance grows roughly as j squared, so its slope is about 2 * fnj / j. With j = 50,
        // fnj = 20 and y = 18 the next j is 50 - 2 * 50 / 40 = 47.5.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

} // namespace

QRgb HctSolver::solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Without chroma, or at black and white, the hue has no effect and the answer is a grey. This
    // also keeps y strictly between 0 and 100 below, where its plane is sure to cut the cube.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return color::argbFromLstar(lstar);
    hueDegrees = color::sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180.0 * M_PI;
    const double y = color::yFromLstar(lstar);
    const QRgb exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0)
        return exact;
    return color::argbFromLinrgb(bisectToLimit(y, hueRadians));
}

} // namespace ostrel
