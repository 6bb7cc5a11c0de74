#pragma once

#include <QWidget>

namespace ostrel {

// The brand logo ("assets/brand/ostrel_logo.png") at a given height; the width follows the
// image's aspect ratio.
class OstrelLogo : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *asset = ":/assets/brand/ostrel_logo.png";

    explicit OstrelLogo(int height = 120, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_height;
    QSize m_imageSize;
};

} // namespace ostrel
