#pragma once

#include "core/views/icons.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace ostrel {

// A Material menu in its own popup window: entries with an optional icon, header rows that
// cannot be chosen (lower than the entries), dividers, and a fixed row height. Up/Down move
// over the enabled entries, Enter chooses, Escape closes. `chosen` reports the entry's value.
class PopupMenu : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        QString value;
        QString label;
        std::optional<IconKind> icon;
        std::optional<QColor> color;
        bool enabled = true;
        bool header = false;
        bool divider = false;
        bool checked = false;
    };

    explicit PopupMenu(QWidget *parent = nullptr);

    void addEntry(const QString &value, const QString &label, std::optional<IconKind> icon = std::nullopt);
    void addHeader(const QString &label, std::optional<IconKind> icon = std::nullopt,
                   std::optional<QColor> color = std::nullopt);
    void addDisabled(const QString &label);
    void addDivider();
    void add(Entry entry);
    void setRowHeight(int height);
    [[nodiscard]] int rowHeight() const { return m_rowHeight; }
    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }
    [[nodiscard]] int currentIndex() const { return m_current; }
    [[nodiscard]] QRect entryRect(int index) const;

    // Shows the menu with its top-left corner at `globalPos` (kept on screen).
    void popup(const QPoint &globalPos);

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void chosen(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] int _heightOf(const Entry &entry) const;
    [[nodiscard]] bool _choosable(int index) const;
    void _move(int step);
    void _choose(int index);

    std::vector<Entry> m_entries;
    int m_rowHeight = 48;
    int m_current = -1;
};

} // namespace ostrel
