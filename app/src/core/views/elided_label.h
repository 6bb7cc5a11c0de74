#pragma once

#include "core/views/label.h"

namespace ostrel {

// A one-line label that gives up width gracefully: short of room it ends in an ellipsis.
class ElidedLabel : public Label
{
    Q_OBJECT
public:
    ElidedLabel(const QString &text, TextStyle style, Tone tone = Tone::onSurface, QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel
