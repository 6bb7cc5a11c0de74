#pragma once

#include <QColor>
#include <QWidget>

namespace ostrel {

class ThemeHost;

// The white sheet a message's HTML is drawn on when there is no web view. Mail is written for
// a white page, so it stays dark on white in a dark theme too: there the sheet is a card with
// rounded corners inside the dark surface; in a light theme it fills the area edge to edge.
class EmailPaper : public QWidget
{
    Q_OBJECT
public:
    // The text colour of the document (the web view's document uses the same).
    static inline const QColor ink = QColor(0x1f, 0x1f, 0x1f);

    // Takes ownership of the child.
    explicit EmailPaper(QWidget *child, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *child() const { return m_child; }
    [[nodiscard]] bool isCard() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _follow();

    QWidget *m_child = nullptr;
    ThemeHost *m_host = nullptr;
    bool m_card = false;
};

} // namespace ostrel
