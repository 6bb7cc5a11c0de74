#pragma once

#include <QWidget>

namespace ostrel {

// The brand symbol ("assets/brand/ostrel_symbol.png") in a size × size square.
class OstrelSymbol : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *asset = ":/assets/brand/ostrel_symbol.png";

    explicit OstrelSymbol(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

} // namespace ostrel
