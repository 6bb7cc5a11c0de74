#pragma once

#include <QWidget>

#include <optional>

class QTimer;

namespace ostrel {

// The Material linear progress indicator, 4 px high: indeterminate, or a value from 0 to 1.
class LinearProgress : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);

    void setValue(std::optional<double> value);
    [[nodiscard]] std::optional<double> value() const { return m_value; }
    [[nodiscard]] QSize sizeHint() const override { return {160, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<double> m_value;
    QTimer *m_timer = nullptr;
};

} // namespace ostrel
