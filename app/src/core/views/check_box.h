#pragma once

#include <QAbstractButton>

namespace ostrel {

// A Material check box with an optional label and a mixed state. Clicking a tristate box
// cycles unchecked → checked → mixed → unchecked; clicking a mixed box that is not tristate
// (a select-all box) makes it checked.
class CheckBox : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CheckBox(const QString &label = QString(), QWidget *parent = nullptr);

    void setCheckState(Qt::CheckState state);
    [[nodiscard]] Qt::CheckState checkState() const { return m_state; }
    void setTristate(bool tristate) { m_tristate = tristate; }
    [[nodiscard]] bool isTristate() const { return m_tristate; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void checkStateChanged(Qt::CheckState state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void checkStateSet() override;
    bool event(QEvent *event) override;

private:
    Qt::CheckState m_state = Qt::Unchecked;
    bool m_tristate = false;
};

} // namespace ostrel
