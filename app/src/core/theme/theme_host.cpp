/*
 * Attaches a theme to a widget tree and moves it to a new theme at once or over 200 ms. The host
 * hangs itself on the root as a dynamic property, where attachedTo finds it. setTheme reaches
 * _apply directly or through the animation, and _apply pushes palette and font to the root and
 * emits changed.
 */
#include "core/theme/theme_host.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace ostrel {

namespace {

const char *const kHostProperty = "_ostrel_theme_host";

QPointer<ThemeHost> &latestHost()
{
    // A QPointer, so it reads null once that host is destroyed, and fallback() then gives the
    // light theme.
    static QPointer<ThemeHost> host;
    return host;
}

QColor blend(const QColor &a, const QColor &b, double t)
{
    // With an opaque b, t = 0 gives a and t = 1 gives b.
    return Theme::overlay(a, b, t);
}

ColorScheme blend(const ColorScheme &a, const ColorScheme &b, double t)
{
    ColorScheme out = b;
    const auto from = a.roles();
    auto to = b.roles();
    // Walk the roles by name through the member list of the struct.
    QColor *members[] = {
        &out.primary, &out.onPrimary, &out.primaryContainer, &out.onPrimaryContainer, &out.inversePrimary,
        &out.secondary, &out.onSecondary, &out.secondaryContainer, &out.onSecondaryContainer,
        &out.tertiary, &out.onTertiary, &out.tertiaryContainer, &out.onTertiaryContainer,
        &out.error, &out.onError, &out.errorContainer, &out.onErrorContainer,
        &out.surface, &out.onSurface, &out.surfaceVariant, &out.onSurfaceVariant,
        &out.surfaceDim, &out.surfaceBright,
        &out.surfaceContainerLowest, &out.surfaceContainerLow, &out.surfaceContainer,
        &out.surfaceContainerHigh, &out.surfaceContainerHighest,
        &out.inverseSurface, &out.inverseOnSurface,
        &out.outline, &out.outlineVariant, &out.shadow, &out.scrim, &out.surfaceTint,
    };
    // Pairs by index: the member list must keep the exact order of ColorScheme::roles(), or
    // colours land in the wrong fields.
    for (std::size_t i = 0; i < std::size(members) && i < from.size(); ++i)
        *members[i] = blend(from[i].second, to[i].second, t);
    return out;
}

} // namespace

ThemeHost::ThemeHost(QWidget *root, Theme theme)
    : QObject(root)
    , m_root(root)
    , m_current(theme)
    , m_from(theme)
    , m_target(theme)
{
    // Guarded: the host may go before the rest of its root's children, which still ask for
    // their theme while they are taken down.
    root->setProperty(kHostProperty, QVariant::fromValue(QPointer<QObject>(this)));
    latestHost() = this;
    _apply(m_current);
}

const ThemeHost *ThemeHost::attachedTo(const QWidget *widget)
{
    const QVariant value = widget->property(kHostProperty);
    if (!value.isValid())
        return nullptr;
    // Null when the host is already gone; Theme::of then moves on to the parent.
    return qobject_cast<const ThemeHost *>(value.value<QPointer<QObject>>().data());
}

const Theme &ThemeHost::fallback()
{
    static const Theme light = ostrelTheme(Appearance::light);
    if (const ThemeHost *host = latestHost())
        return host->theme();
    return light;
}

void ThemeHost::setTheme(Theme theme, bool animated)
{
    // The same target is ignored unless an animation is running; then it restarts from the present
    // mix, or snaps when not animated.
    if (theme == m_target && (!m_animation || m_animation->state() != QAbstractAnimation::Running))
        return;
    if (m_animation)
        m_animation->stop();
    m_target = theme;
    if (!animated) {
        _apply(theme);
        return;
    }
    // Starts from what is on screen, so a change in mid-animation does not jump.
    m_from = m_current;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double t = value.toDouble();
            if (t >= 1.0) {
                _apply(m_target);
                return;
            }
            // Appearance and seed switch at the first step; just the colours are mixed.
            Theme mid = m_target;
            mid.colors = blend(m_from.colors, m_target.colors, t);
            _apply(mid);
        });
    }
    m_animation->start();
}

void ThemeHost::_apply(const Theme &theme)
{
    // Stored first, since setPalette sends change events whose handlers may ask for the theme.
    m_current = theme;
    if (m_root) {
        m_root->setPalette(theme.palette());
        m_root->setFont(theme.font(TextStyle::bodyMedium));
        m_root->update();
    }
    emit changed();
}

} // namespace ostrel
