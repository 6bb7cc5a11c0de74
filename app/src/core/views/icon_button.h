#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

namespace ostrel {

// A round Material icon button with a tooltip (which is also its accessible name). Checkable
// icon buttons show the selected state with a container and, when given, a second icon.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Variant { standard, filled, tonal, outlined };

    IconButton(IconKind icon, const QString &tooltip, QWidget *parent = nullptr);

    void setIconKind(IconKind icon, IconStyle style = IconStyle::outlined);
    [[nodiscard]] IconKind iconKind() const { return m_icon; }
    void setTooltipText(const QString &tooltip);
    void setVariant(Variant variant);
    // Icon size in logical pixels (24 by default; 20 for compact rows). The button is 40 px,
    // or 32 px when compact.
    void setIconSize(int size);
    void setCompact(bool compact);
    // A colour for the icon instead of the theme's on-surface-variant (for example a space's).
    void setIconColor(std::optional<QColor> color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    IconKind m_icon;
    IconStyle m_style = IconStyle::outlined;
    Variant m_variant = Variant::standard;
    int m_iconSize = 24;
    bool m_compact = false;
    std::optional<QColor> m_iconColor;
};

} // namespace ostrel
