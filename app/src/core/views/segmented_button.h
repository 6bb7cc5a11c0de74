#pragma once

#include "core/views/icons.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace ostrel {

// A Material segmented button with one selected segment. Each segment has a value, a label
// and an optional icon; the selected one shows a check mark unless it has its own icon.
// Arrow keys move the selection, like a radio group.
class SegmentedButton : public QWidget
{
    Q_OBJECT
public:
    struct Segment
    {
        QString value;
        QString label;
        std::optional<IconKind> icon;
    };

    explicit SegmentedButton(std::vector<Segment> segments, QWidget *parent = nullptr);

    void setSelected(const QString &value);
    [[nodiscard]] QString selected() const;
    [[nodiscard]] int count() const { return static_cast<int>(m_segments.size()); }
    [[nodiscard]] QRect segmentRect(int index) const;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void selectionChanged(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _choose(int index);

    std::vector<Segment> m_segments;
    int m_selected = 0;
    int m_hovered = -1;
};

} // namespace ostrel
