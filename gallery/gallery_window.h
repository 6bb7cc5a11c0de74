#pragma once

#include "core/theme/color_scheme.h"

#include <QWidget>

namespace ostrel::gallery {

// One column of the gallery: every kit component, under its own theme host.
class GalleryPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GalleryPanel(Appearance appearance, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel::gallery
