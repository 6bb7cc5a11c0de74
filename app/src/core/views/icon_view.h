#pragma once

#include "core/views/icons.h"
#include "core/views/label.h"

#include <QWidget>

#include <optional>

namespace ostrel {

// A standalone icon in a theme colour (or a given one, such as a space's colour).
class IconView : public QWidget
{
    Q_OBJECT
public:
    IconView(IconKind icon, int size, Label::Tone tone = Label::Tone::onSurfaceVariant, QWidget *parent = nullptr);

    void setIcon(IconKind icon, IconStyle style = IconStyle::outlined);
    void setColor(std::optional<QColor> color);
    [[nodiscard]] IconKind icon() const { return m_icon; }
    [[nodiscard]] QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconKind m_icon;
    IconStyle m_style = IconStyle::outlined;
    int m_size;
    Label::Tone m_tone;
    std::optional<QColor> m_color;
};

} // namespace ostrel
