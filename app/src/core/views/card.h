#pragma once

#include <QFrame>

namespace ostrel {

// A Material card: a rounded (12 px) container, elevated, filled or outlined. Children go in
// its layout.
class Card : public QFrame
{
    Q_OBJECT
public:
    enum class Variant { elevated, filled, outlined };

    explicit Card(Variant variant = Variant::outlined, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Variant m_variant;
};

} // namespace ostrel
