#pragma once

#include "core/theme/theme.h"

#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace ostrel {

// Gives a widget subtree its theme. Every widget below `root` finds it through `Theme::of`;
// a new theme sets the subtree's palette (which repaints it) and, when asked, blends the
// colours over 200 ms.
class ThemeHost : public QObject
{
    Q_OBJECT
public:
    ThemeHost(QWidget *root, Theme theme);

    [[nodiscard]] const Theme &theme() const { return m_current; }
    void setTheme(Theme theme, bool animated = false);

    [[nodiscard]] static const ThemeHost *attachedTo(const QWidget *widget);
    // The theme for widgets outside any host: the most recently built host's, or the light theme.
    [[nodiscard]] static const Theme &fallback();

signals:
    void changed();

private:
    void _apply(const Theme &theme);

    QPointer<QWidget> m_root;
    Theme m_current;
    Theme m_from;
    Theme m_target;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace ostrel
