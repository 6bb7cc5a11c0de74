#pragma once

#include <QLayout>
#include <QList>

namespace ostrel {

// Lays its items out left to right in rows that wrap when the width runs out (chips, a row of
// buttons), each row's items centred vertically and the rows left-aligned or centred. Its
// height follows the width.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void setCentered(bool centered);
    // This widget takes the rest of its line; with less room left than its minimum width it
    // starts the next line (an input after chips, say).
    void setFiller(QWidget *widget);
    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override;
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
    QWidget *m_filler = nullptr;
};

} // namespace ostrel
