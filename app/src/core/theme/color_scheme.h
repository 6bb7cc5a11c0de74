#pragma once

#include <QColor>
#include <QRgb>
#include <QString>

#include <utility>
#include <vector>

namespace ostrel {

enum class Appearance { light, dark };

// The Material colour roles of one appearance, generated from a seed colour by the tonal-spot
// scheme in standard contrast.
struct ColorScheme
{
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor inverseSurface, inverseOnSurface;
    QColor outline, outlineVariant, shadow, scrim, surfaceTint;

    [[nodiscard]] static ColorScheme tonalSpot(QRgb seed, Appearance appearance);

    // Every role by its name ("onPrimaryContainer"), in a fixed order.
    [[nodiscard]] std::vector<std::pair<QString, QColor>> roles() const;

    bool operator==(const ColorScheme &) const = default;
};

} // namespace ostrel
