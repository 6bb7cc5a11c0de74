/*
 * Declares a square progress widget whose optional value selects between a still arc and a timed
 * spinner.
 */
#pragma once

#include <QWidget>

#include <optional>

class QTimer;

namespace ostrel {

// The Material circular progress indicator: indeterminate, or showing a value from 0 to 1.
class CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit CircularProgress(int size = 40, qreal stroke = 4, QWidget *parent = nullptr);

    // Passing std::nullopt returns to the spinner.
    void setValue(std::optional<double> value);
    [[nodiscard]] std::optional<double> value() const { return m_value; }
    [[nodiscard]] QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    qreal m_stroke;
    // Empty means indeterminate, which is also the initial state.
    std::optional<double> m_value;
    // A child of the widget, which deletes it.
    QTimer *m_timer = nullptr;
};

} // namespace ostrel
