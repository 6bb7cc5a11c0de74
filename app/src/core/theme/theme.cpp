/*
 * Turns a colour scheme into what widgets paint with: fonts, a Qt palette and mixed colours.
 * ostrelTheme builds a theme from an appearance and a seed; font() combines a fixed type scale
 * with a family looked up once per process, and palette() spreads the roles over Qt's colour
 * groups. Theme::of finds the theme for a widget by climbing its parents until it meets a theme
 * host.
 */
#include "core/theme/theme.h"

#include "core/theme/theme_host.h"

#include <QFontDatabase>
#include <QWidget>

namespace ostrel {

namespace {

QString fontFamily()
{
    // Roboto comes from the system's fonts; register the Debian files directly when
    // fontconfig does not list them (a minimal container).
    static const QString family = [] {
        const QString roboto = QStringLiteral("Roboto");
        if (QFontDatabase::families().contains(roboto))
            return roboto;
        const char *files[] = {
            "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
            "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf",
            "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf",
        };
        for (const char *file : files)
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        // Files that are missing add nothing, so the list is read again; an empty string tells
        // font() to keep the application's default family. The lookup runs on the first call,
        // which therefore needs an existing QGuiApplication.
        return QFontDatabase::families().contains(roboto) ? roboto : QString();
    }();
    return family;
}

struct Scale
{
    // Size and tracking are both in pixels.
    int size;
    QFont::Weight weight;
    double tracking;
};

Scale scaleOf(TextStyle style)
{
    switch (style) {
    case TextStyle::displayLarge: return {57, QFont::Normal, -0.25};
    case TextStyle::displayMedium: return {45, QFont::Normal, 0};
    case TextStyle::displaySmall: return {36, QFont::Normal, 0};
    case TextStyle::headlineLarge: return {32, QFont::Normal, 0};
    case TextStyle::headlineMedium: return {28, QFont::Normal, 0};
    case TextStyle::headlineSmall: return {24, QFont::Normal, 0};
    case TextStyle::titleLarge: return {22, QFont::Normal, 0};
    case TextStyle::titleMedium: return {16, QFont::Medium, 0.15};
    case TextStyle::titleSmall: return {14, QFont::Medium, 0.1};
    case TextStyle::bodyLarge: return {16, QFont::Normal, 0.5};
    case TextStyle::bodyMedium: return {14, QFont::Normal, 0.25};
    case TextStyle::bodySmall: return {12, QFont::Normal, 0.4};
    case TextStyle::labelLarge: return {14, QFont::Medium, 0.1};
    case TextStyle::labelMedium: return {12, QFont::Medium, 0.5};
    case TextStyle::labelSmall: return {11, QFont::Medium, 0.5};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new style is left out.
    return {14, QFont::Normal, 0};
}

} // namespace

QFont Theme::font(TextStyle style) const
{
    const Scale scale = scaleOf(style);
    QFont font;
    const QString family = fontFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    // Pixels rather than points, so the screen's DPI setting does not alter the size.
    font.setPixelSize(scale.size);
    font.setWeight(scale.weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, scale.tracking);
    return font;
}

QPalette Theme::palette() const
{
    const ColorScheme &c = colors;
    QPalette p;
    // Active and Inactive get the same colours, so a window keeps its look when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerLow);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::Button, c.surfaceContainerLow);
        p.setColor(group, QPalette::ButtonText, c.primary);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, c.inverseOnSurface);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.tertiary);
        p.setColor(group, QPalette::Light, c.surfaceContainerHighest);
        p.setColor(group, QPalette::Midlight, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, c.shadow);
    }
    // The disabled text roles share one faded colour, and the selection turns to outline, so
    // disabled parts lose the accent.
    const QColor disabled = disabledContent();
    p.setColor(QPalette::Disabled, QPalette::Window, c.surface);
    p.setColor(QPalette::Disabled, QPalette::Base, c.surface);
    p.setColor(QPalette::Disabled, QPalette::Button, c.surfaceContainerLow);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.outline);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.surface);
    return p;
}

QColor Theme::overlay(const QColor &base, const QColor &layer, double opacity)
{
    // The layer's own alpha scales the opacity. An opaque black layer at 0.08 over white gives 1 *
    // 0.92 + 0 * 0.08 = 0.92 per channel. The result keeps the alpha of the base.
    const double a = std::clamp(opacity, 0.0, 1.0) * layer.alphaF();
    QColor out;
    out.setRgbF(static_cast<float>(base.redF() * (1 - a) + layer.redF() * a),
                static_cast<float>(base.greenF() * (1 - a) + layer.greenF() * a),
                static_cast<float>(base.blueF() * (1 - a) + layer.blueF() * a), base.alphaF());
    return out;
}

QColor Theme::withAlpha(QColor color, double opacity)
{
    // Multiplies the alpha already there: 0.5 at an opacity of 0.38 becomes 0.19.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

const Theme &Theme::of(const QWidget *widget)
{
    // Starts at the widget itself, so a host on it wins over those further up; a null widget goes
    // straight to the fallback.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const ThemeHost *host = ThemeHost::attachedTo(w))
            return host->theme();
    }
    return ThemeHost::fallback();
}

Theme ostrelTheme(Appearance appearance, QRgb seed)
{
    Theme theme;
    theme.appearance = appearance;
    theme.seed = seed;
    theme.colors = ColorScheme::tonalSpot(seed, appearance);
    return theme;
}

} // namespace ostrel
