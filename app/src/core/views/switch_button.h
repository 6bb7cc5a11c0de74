#pragma once

#include <QAbstractButton>

namespace ostrel {

// A Material switch (52 × 32 track); checkable, toggled by click, Space or Enter.
class SwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchButton(const QString &accessibleName = QString(), QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
};

} // namespace ostrel
