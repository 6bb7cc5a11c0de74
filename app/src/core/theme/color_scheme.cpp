/*
 * Turns one seed colour into a full set of interface colours for light or dark. tonalSpot takes
 * the CAM16 hue of the seed and builds six tonal palettes, five on that hue or a shift of it and
 * one for errors that ignores the seed, then picks fixed tones from them for the roles. roles()
 * lists the finished fields as pairs of name and colour, in an order that the theme host's
 * blending depends on.
 */
#include "core/theme/color_scheme.h"

#include "core/theme/color_math.h"
#include "core/theme/tonal_palette.h"

namespace ostrel {

ColorScheme ColorScheme::tonalSpot(QRgb seed, Appearance appearance)
{
    // Hue from the seed; chroma fixed per palette, so the seed's own colourfulness does not
    // change how loud the interface is.
    const double hue = color::cam16Hue(seed);
    const TonalPalette primary(hue, 36.0);
    const TonalPalette secondary(hue, 16.0);
    // The shift by 60 degrees can pass the end of the circle, so the sum is wrapped: a hue of 330
    // gives 390, which becomes 30.
    const TonalPalette tertiary(color::sanitizeDegrees(hue + 60.0), 24.0);
    const TonalPalette neutral(hue, 6.0);
    const TonalPalette neutralVariant(hue, 8.0);
    // Hue and chroma are constants, so errors keep the same red whatever the seed is.
    const TonalPalette error(25.0, 84.0);

    // In standard contrast every role's tone already meets its contrast target against its
    // background, so the tones are the same for every seed.
    const bool dark = appearance == Appearance::dark;
    // Picks by appearance: t(40, 80) gives 40 in light and 80 in dark. The light tone comes first
    // in the calls below.
    const auto t = [dark](double light, double darkTone) { return dark ? darkTone : light; };
    // fromRgb ignores the alpha bits, so the colours come out fully opaque.
    const auto c = [](const TonalPalette &palette, double tone) { return QColor::fromRgb(palette.tone(tone)); };

    ColorScheme s;
    s.primary = c(primary, t(40, 80));
    s.onPrimary = c(primary, t(100, 20));
    s.primaryContainer = c(primary, t(90, 30));
    s.onPrimaryContainer = c(primary, t(30, 90));
    s.inversePrimary = c(primary, t(80, 40));
    s.secondary = c(secondary, t(40, 80));
    s.onSecondary = c(secondary, t(100, 20));
    s.secondaryContainer = c(secondary, t(90, 30));
    s.onSecondaryContainer = c(secondary, t(30, 90));
    s.tertiary = c(tertiary, t(40, 80));
    s.onTertiary = c(tertiary, t(100, 20));
    s.tertiaryContainer = c(tertiary, t(90, 30));
    s.onTertiaryContainer = c(tertiary, t(30, 90));
    s.error = c(error, t(40, 80));
    s.onError = c(error, t(100, 20));
    s.errorContainer = c(error, t(90, 30));
    s.onErrorContainer = c(error, t(30, 90));
    s.surface = c(neutral, t(98, 6));
    s.onSurface = c(neutral, t(10, 90));
    s.surfaceVariant = c(neutralVariant, t(90, 30));
    s.onSurfaceVariant = c(neutralVariant, t(30, 80));
    s.surfaceDim = c(neutral, t(87, 6));
    s.surfaceBright = c(neutral, t(98, 24));
    // The container tones step away from the lowest level: in light they fall from 100 to 90, in
    // dark they rise from 4 to 22. Keep that order, or the levels stop reading as a sequence.
    s.surfaceContainerLowest = c(neutral, t(100, 4));
    s.surfaceContainerLow = c(neutral, t(96, 10));
    s.surfaceContainer = c(neutral, t(94, 12));
    s.surfaceContainerHigh = c(neutral, t(92, 17));
    s.surfaceContainerHighest = c(neutral, t(90, 22));
    // The inverse pair swaps sides: a dark surface at tone 20 in light, a light one at tone 90 in
    // dark.
    s.inverseSurface = c(neutral, t(20, 90));
    s.inverseOnSurface = c(neutral, t(95, 20));
    s.outline = c(neutralVariant, t(50, 60));
    s.outlineVariant = c(neutralVariant, t(80, 30));
    s.shadow = c(neutral, 0);
    s.scrim = c(neutral, 0);
    // A copy, so it must come after primary has been set.
    s.surfaceTint = s.primary;
    return s;
}

std::vector<std::pair<QString, QColor>> ColorScheme::roles() const
{
    // The order matters as much as the names: the theme host's blend pairs these entries by index
    // with its own list of members. A new role needs the same position in both, or animated
    // changes put colours in the wrong fields.
    return {
        {QStringLiteral("primary"), primary},
        {QStringLiteral("onPrimary"), onPrimary},
        {QStringLiteral("primaryContainer"), primaryContainer},
        {QStringLiteral("onPrimaryContainer"), onPrimaryContainer},
        {QStringLiteral("inversePrimary"), inversePrimary},
        {QStringLiteral("secondary"), secondary},
        {QStringLiteral("onSecondary"), onSecondary},
        {QStringLiteral("secondaryContainer"), secondaryContainer},
        {QStringLiteral("onSecondaryContainer"), onSecondaryContainer},
        {QStringLiteral("tertiary"), tertiary},
        {QStringLiteral("onTertiary"), onTertiary},
        {QStringLiteral("tertiaryContainer"), tertiaryContainer},
        {QStringLiteral("onTertiaryContainer"), onTertiaryContainer},
        {QStringLiteral("error"), error},
        {QStringLiteral("onError"), onError},
        {QStringLiteral("errorContainer"), errorContainer},
        {QStringLiteral("onErrorContainer"), onErrorContainer},
        {QStringLiteral("surface"), surface},
        {QStringLiteral("onSurface"), onSurface},
        {QStringLiteral("surfaceVariant"), surfaceVariant},
        {QStringLiteral("onSurfaceVariant"), onSurfaceVariant},
        {QStringLiteral("surfaceDim"), surfaceDim},
        {QStringLiteral("surfaceBright"), surfaceBright},
        {QStringLiteral("surfaceContainerLowest"), surfaceContainerLowest},
        {QStringLiteral("surfaceContainerLow"), surfaceContainerLow},
        {QStringLiteral("surfaceContainer"), surfaceContainer},
        {QStringLiteral("surfaceContainerHigh"), surfaceContainerHigh},
        {QStringLiteral("surfaceContainerHighest"), surfaceContainerHighest},
        {QStringLiteral("inverseSurface"), inverseSurface},
        {QStringLiteral("inverseOnSurface"), inverseOnSurface},
        {QStringLiteral("outline"), outline},
        {QStringLiteral("outlineVariant"), outlineVariant},
        {QStringLiteral("shadow"), shadow},
        {QStringLiteral("scrim"), scrim},
        {QStringLiteral("surfaceTint"), surfaceTint},
    };
}

} // namespace ostrel
