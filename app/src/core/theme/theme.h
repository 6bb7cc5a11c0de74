#pragma once

#include "core/theme/color_scheme.h"

#include <QFont>
#include <QPalette>

class QWidget;

namespace ostrel {

// The Material type scale, in logical pixels.
enum class TextStyle {
    displayLarge, displayMedium, displaySmall,
    headlineLarge, headlineMedium, headlineSmall,
    titleLarge, titleMedium, titleSmall,
    bodyLarge, bodyMedium, bodySmall,
    labelLarge, labelMedium, labelSmall,
};

// Everything the kit paints with: the colour roles, the type scale and the state-layer
// opacities. Widgets read it at paint time through `Theme::of`, so a change of appearance or
// seed repaints the whole tree.
struct Theme
{
    Appearance appearance = Appearance::light;
    QRgb seed = 0xFFE0A526;
    ColorScheme colors;

    static constexpr double hoverOpacity = 0.08;
    static constexpr double focusOpacity = 0.10;
    static constexpr double pressedOpacity = 0.10;
    static constexpr double disabledContentOpacity = 0.38;
    static constexpr double disabledContainerOpacity = 0.12;

    [[nodiscard]] bool isDark() const { return appearance == Appearance::dark; }
    [[nodiscard]] QFont font(TextStyle style) const;
    [[nodiscard]] QPalette palette() const;

    // A state layer of `layer` at `opacity` over `base`.
    [[nodiscard]] static QColor overlay(const QColor &base, const QColor &layer, double opacity);
    [[nodiscard]] static QColor withAlpha(QColor color, double opacity);
    // The colour of disabled content in this theme.
    [[nodiscard]] QColor disabledContent() const { return withAlpha(colors.onSurface, disabledContentOpacity); }

    // The theme that applies to a widget: the one of its nearest ancestor that carries a
    // theme host, or the application's default.
    [[nodiscard]] static const Theme &of(const QWidget *widget);

    bool operator==(const Theme &) const = default;
};

// The product's theme for an appearance; the seed is the brand amber unless a space gives
// its own colour.
[[nodiscard]] Theme ostrelTheme(Appearance appearance, QRgb seed = 0xFFE0A526);

} // namespace ostrel
