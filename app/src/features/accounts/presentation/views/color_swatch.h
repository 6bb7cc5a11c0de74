#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

#include <optional>

namespace ostrel {

// The spoken name of one of the palette colours the space and tab dialogs offer ("#2563EB" →
// "Azul"); any other value is returned as it is.
[[nodiscard]] QString colorName(const QString &hex);

// One colour choice: a filled circle, with a white check mark while chosen. Its accessible
// name is the colour's name, so a screen reader says more than "button".
class ColorSwatch : public QAbstractButton
{
    Q_OBJECT
public:
    ColorSwatch(const QColor &color, const QString &name, QWidget *parent = nullptr);

    // A small mark shown while the swatch is not chosen (e.g. a sparkle for "the space's colour").
    void setMark(std::optional<IconKind> mark);
    void setColor(const QColor &color);
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QColor m_color;
    std::optional<IconKind> m_mark;
};

} // namespace ostrel
