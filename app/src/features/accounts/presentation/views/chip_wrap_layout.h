#pragma once

#include <QLayout>
#include <QList>

namespace ostrel {

// Lays its items out in rows that wrap when the width runs out (chips), each row left-aligned
// or centred. Its height follows the width.
class ChipWrapLayout : public QLayout
{
public:
    explicit ChipWrapLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~ChipWrapLayout() override;

    void setCentered(bool centered) { m_centered = centered; invalidate(); }

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int _arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_centered = false;
};

} // namespace ostrel
