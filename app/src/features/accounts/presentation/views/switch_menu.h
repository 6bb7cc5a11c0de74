#pragma once

#include "core/views/icons.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace ostrel {

// The popup of the mailbox switcher: space headers, one entry per mailbox (a widget each, so
// that it carries its own identifier), notes, dividers. Up/Down move between the entries,
// Enter or Space chooses, Escape or a click outside closes without choosing.
class SwitchMenu : public QWidget
{
    Q_OBJECT
public:
    explicit SwitchMenu(QWidget *anchor);

    void addHeader(const QString &label, IconKind icon, const QColor &color);
    // `suffix` follows the label in a smaller font; `checked` draws the icon filled.
    void addEntry(const QString &value, const QString &id, const QString &label, IconKind icon,
                  const QString &suffix = {}, bool checked = false);
    void addNote(const QString &label);
    void addDivider();

    // Shows the menu with its top-left corner at `globalPos`, kept on screen, focus on the
    // first entry.
    void popup(const QPoint &globalPos);

signals:
    void chosen(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _choose(const QString &value);
    void _move(int step);

    QVBoxLayout *m_rows = nullptr;
};

} // namespace ostrel
