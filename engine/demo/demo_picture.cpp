/*
 * Computes RGB pictures pixel by pixel from arithmetic and hashed noise, with no files or shared
 * state, so the arguments alone decide the result. The landscape picks a palette, traces the ridge
 * lines, samples two coarse noise fields and then fills the buffer row by row from the top. That
 * order matters because the lake takes its colours from pixels higher up in the same buffer. The
 * emblem shares just the colour mixing and layers its shapes by signed distance.
 */
#include "engine/demo/demo_picture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel::engine {

namespace {

using Colour = std::array<double, 3>;

// Clamping t lets callers pass raw distances and unbounded sums: t = -3 gives plain a, t = 7 plain
// b.
Colour mix(const Colour &a, const Colour &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Colour scaled(const Colour &c, double f)
{
    return {c[0] * f, c[1] * f, c[2] * f};
}

double smooth(double t)
{
    return t * t * (3 - 2 * t);
}

// Deterministic lattice noise: a hash per integer point, smoothly interpolated between them.
double hash(int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 374761393u) ^ (static_cast<std::uint32_t>(y) * 668265263u);
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits over 2^24 stay below 1, which the lake's glitter threshold relies on.
    return (h & 0xFFFFFF) / double(0x1000000);
}

double noise(double x, double y, std::uint32_t seed)
{
    // floor, not a plain cast, keeps the fraction in [0, 1) for negative input too: -0.25 lies in
    // cell -1 at 0.75.
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const double tx = smooth(x - xi);
    const double ty = smooth(y - yi);
    const double top = hash(xi, yi, seed) + (hash(xi + 1, yi, seed) - hash(xi, yi, seed)) * tx;
    const double bottom = hash(xi, yi + 1, seed) + (hash(xi + 1, yi + 1, seed) - hash(xi, yi + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

// Fractal noise in [0, 1): octaves of halving size and weight.
double fractal(double x, double y, std::uint32_t seed, int octaves)
{
    double sum = 0;
    double weight = 0.5;
    double total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += noise(x, y, seed + static_cast<std::uint32_t>(i) * 101u) * weight;
        total += weight;
        x *= 2.03;
        y *= 2.03;
        weight *= 0.5;
    }
    // Dividing by the summed weights restores the full range: five octaves weigh 0.96875 together.
    // With no octaves this would be 0/0, so callers must ask for at least one.
    return sum / total;
}

// A smooth field sampled every `step` pixels and interpolated in between: the fractal noise is
// most of the drawing's cost, and clouds and rock texture change slowly enough for it.
class Field
{
public:
    template<typename F>
    Field(int width, int height, int step, F value)
        : m_step(step)
        , m_columns(width / step + 2)
        , m_rows(height / step + 2)
        , m_values(static_cast<std::size_t>(m_columns) * m_rows)
    {
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_columns; ++c)
                m_values[static_cast<std::size_t>(r) * m_columns + c] = static_cast<float>(value(c * step, r * step));
        }
    }

    [[nodiscard]] double at(double x, double y) const
    {
        // Stopping short of the last sample keeps c + 1 and r + 1 inside the grid: width 1600 at
        // step 4 gives 402 columns, so fx is at most 400.999 and the right neighbour at most 401.
        const double fx = std::clamp(x / m_step, 0.0, m_columns - 1.001);
        const double fy = std::clamp(y / m_step, 0.0, m_rows - 1.001);
        const int c = static_cast<int>(fx);
        const int r = static_cast<int>(fy);
        const double tx = fx - c;
        const double ty = fy - r;
        auto v = [this](int col, int row) { return double(m_values[static_cast<std::size_t>(row) * m_columns + col]); };
        const double top = v(c, r) + (v(c + 1, r) - v(c, r)) * tx;
        const double bottom = v(c, r + 1) + (v(c + 1, r + 1) - v(c, r + 1)) * tx;
        return top + (bottom - top) * ty;
    }

private:
    // m_values is sized from the column and row counts, so it must stay declared after them:
    // members initialise in declaration order.
    int m_step;
    int m_columns;
    int m_rows;
    std::vector<float> m_values;
};

// Channels run from 0 to 255. paletteFor fills the members by position, so reordering them here
// would swap colours without a compile error.
struct Palette
{
    Colour zenith, horizon, sun, glow, cloud, far, middle, near, water;
};

Palette paletteFor(DemoPicture::Light light)
{
    if (light == DemoPicture::Light::dusk)
        return {{38, 32, 84}, {246, 138, 92}, {255, 226, 170}, {255, 150, 90}, {250, 190, 190},
                {128, 92, 132}, {78, 58, 96}, {30, 28, 44}, {40, 40, 80}};
    return {{38, 102, 186}, {196, 226, 246}, {255, 252, 236}, {255, 236, 180}, {255, 255, 255},
            {138, 164, 196}, {82, 124, 110}, {46, 84, 52}, {30, 80, 120}};
}

} // namespace

DemoPicture DemoPicture::landscape(int width, int height, Light light, std::uint32_t seed, double grain)
{
    DemoPicture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const Palette p = paletteFor(light);
    const double w = width;
    const double h = height;
    const double horizon = h * 0.66;
    const double sunX = w * (light == Light::dusk ? 0.32 : 0.72);
    // At dusk the disc starts at 0.505 h, below the far ridge's lowest possible line of 0.50 h, so
    // the hills cover it and the sky shows just its glow.
    const double sunY = h * (light == Light::dusk ? 0.55 : 0.22);
    const double sunR = h * 0.045;

    // Three ridges, farthest first, each a line of fractal noise across the width.
    constexpr int kRidges = 3;
    // Fractions of the height, with noise lifting each line above its baseline: the far ridge runs
    // between 0.34 and 0.50, the near one between 0.54 and 0.63. All stay above the horizon at
    // 0.66, so land always meets the lake.
    const std::array<double, kRidges> baseline = {0.50, 0.57, 0.63};
    const std::array<double, kRidges> amplitude = {0.16, 0.12, 0.09};
    const std::array<double, kRidges> scale = {260, 180, 120};
    std::vector<std::array<double, kRidges>> ridge(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        for (int r = 0; r < kRidges; ++r)
            ridge[static_cast<std::size_t>(x)][static_cast<std::size_t>(r)] =
                h * (baseline[static_cast<std::size_t>(r)]
                     - amplitude[static_cast<std::size_t>(r)] * fractal(x / scale[static_cast<std::size_t>(r)], r * 7.0, seed + 11u * r, 5));
    }
    const std::array<Colour, kRidges> ridgeColour = {p.far, p.middle, p.near};

    const int skyRows = static_cast<int>(horizon) + 1;
    const Field clouds(width, skyRows, 4, [&](int x, int y) { return fractal(x / 240.0, y / 70.0, seed + 77u, 5); });
    // Each ridge reads it shifted sideways, so that neighbours do not share their texture.
    const Field rock(width + 97 * kRidges, skyRows, 2, [&](int x, int y) { return fractal(x / 18.0, y / 14.0, seed + 31u, 4); });

    auto sky = [&](double x, double y) {
        const double t = std::pow(std::clamp(y / horizon, 0.0, 1.0), 1.6);
        Colour c = mix(p.zenith, p.horizon, t);
        const double d = std::hypot(x - sunX, y - sunY);
        c = mix(c, p.glow, 0.55 * std::exp(-d / (h * 0.18)));
        if (d < sunR)
            c = mix(c, p.sun, std::min(1.0, (sunR - d) / 2.0));
        // Clouds: stretched fractal noise, thicker towards the middle of the sky.
        const double band = 1.0 - std::abs(y / horizon - 0.35) * 1.6;
        // The band is 1 at 0.35 of the way down, 0.44 at the top, and reaches 0 at 0.975, so no
        // cloud touches the horizon.
        if (band <= 0)
            return c;
        const double cover = clouds.at(x, y);
        const double cloud = std::clamp((cover - 0.52) * 4.0, 0.0, 1.0) * band;
        return mix(c, scaled(p.cloud, 0.85 + 0.15 * (1 - y / horizon)), cloud * 0.8);
    };
    // The nearest ridge at this point, or the sky behind them all.
    auto land = [&](int x, double y) {
        // No early exit: later indices are nearer, so the last ridge whose line is at or above
        // this point wins.
        int nearest = -1;
        for (int r = 0; r < kRidges; ++r) {
            if (y >= ridge[static_cast<std::size_t>(x)][static_cast<std::size_t>(r)])
                nearest = r;
        }
        if (nearest < 0)
            return sky(x, y);
        const double top = ridge[static_cast<std::size_t>(x)][static_cast<std::size_t>(nearest)];
        // Darker lower down, with the texture of trees and rock.
        const double texture = rock.at(x + 97.0 * nearest, y);
        const double depth = std::clamp((y - top) / (h * 0.25), 0.0, 1.0);
        const Colour ground = scaled(ridgeColour[static_cast<std::size_t>(nearest)], 0.78 + 0.42 * texture - 0.25 * depth);
        // The farther the ridge, the more it takes the colour of the air.
        return mix(ground, p.horizon, 0.35 - 0.15 * nearest);
    };

    // Rows must run from the top: filled in another order, the lake would mirror pixels that are
    // still black.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c;
            if (y < horizon) {
                c = land(x, y);
            } else {
                // The lake mirrors sky and hills (the rows above, drawn already), broken by
                // ripples, darker towards the viewer.
                const double below = y - horizon;
                const double ripple = std::sin(below * 0.9 + noise(x / 30.0, y / 4.0, seed + 5u) * 6.0) * (1.0 + below * 0.03);
                // The factor 1.1 squeezes the reflection: with height 1067 the horizon is at
                // 704.22, and row 804, 99.78 below it, reads row 594.
                const int mirrorY = std::clamp(static_cast<int>(horizon - below * 1.1), 0, height - 1);
                const int mirrorX = std::clamp(static_cast<int>(x + ripple), 0, width - 1);
                const std::uint8_t *above = &picture.rgb[(static_cast<std::size_t>(mirrorY) * width + mirrorX) * 3];
                const Colour reflected{double(above[0]), double(above[1]), double(above[2])};
                c = mix(reflected, p.water, 0.35 + 0.45 * (below / (h - horizon)));
                // The sun's glitter: densest under the sun, thinning out sideways.
                const double side = std::abs(x - sunX) / (w * 0.07 * (1 + below / h));
                // Straight under the sun, noise above 0.72 glitters. At side 1 the threshold is
                // 1.0, which noise never exceeds, so the streak ends there: 112 pixels from the
                // sun at the horizon for width 1600, wider further down.
                if (noise(x / 3.0, y / 1.5, seed + 9u) > 0.72 + 0.28 * side * side)
                    c = mix(c, p.sun, 0.55 * std::exp(-below / (h * 0.3)));
            }
            // Film grain, so that the picture is not flat like a drawing.
            const double speck = (hash(x, y, seed + 1234u) - 0.5) * grain;
            std::uint8_t *pixel = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Clamp before the cast: converting a double outside the range of uint8_t is
            // undefined.
            for (int k = 0; k < 3; ++k)
                pixel[k] = static_cast<std::uint8_t>(std::clamp(c[static_cast<std::size_t>(k)] + speck, 0.0, 255.0));
        }
    }
    return picture;
}

DemoPicture DemoPicture::emblem(int size)
{
    DemoPicture picture{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3)};
    const Colour from{224, 165, 38};
    const Colour to{30, 136, 229};
    const Colour paper{250, 250, 250};
    const double s = size;
    const double radius = s * 0.18;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance outside a rounded square inset by 6%, for an anti-aliased edge.
            const double inset = s * 0.06;
            // Zero along the straight part of the side, so only corners get a rounded distance.
            // For size 256 the straight part reaches 66.56 from the centre and the radius adds
            // 46.08.
            const double qx = std::max(std::abs(x + 0.5 - s / 2) - (s / 2 - inset - radius), 0.0);
            const double qy = std::max(std::abs(y + 0.5 - s / 2) - (s / 2 - inset - radius), 0.0);
            const double outside = std::hypot(qx, qy) - radius;
            Colour c = mix(from, to, (x + y) / (2.0 * s));
            const double disc = std::hypot(x + 0.5 - s * 0.5, y + 0.5 - s * 0.46) - s * 0.2;
            // The disc is negative inside, so the paper colour fades in over one pixel around its
            // edge, and mix() clamps the rest.
            c = mix(c, paper, 0.5 - disc);
            c = mix(c, {0, 0, 0}, std::max(0.0, (y - s * 0.7) / s) * 0.4);
            // Must come last: it paints over the gradient and the shade beyond the tile's edge, as
            // RGB has no transparency for the corners.
            c = mix(c, paper, outside + 0.5);
            std::uint8_t *pixel = &picture.rgb[(static_cast<std::size_t>(y) * size + x) * 3];
            for (int k = 0; k < 3; ++k)
                pixel[k] = static_cast<std::uint8_t>(std::clamp(c[static_cast<std::size_t>(k)], 0.0, 255.0));
        }
    }
    return picture;
}

} // namespace ostrel::engine
