#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

namespace ostrel {

// The Material extended floating action button: 56 px high, an icon and a label on the
// primary-container colour, raised above the content.
class ExtendedFab : public QAbstractButton
{
    Q_OBJECT
public:
    ExtendedFab(IconKind icon, const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    IconKind m_icon;
};

} // namespace ostrel
