#pragma once

#include <QWidget>

class QVariantAnimation;

namespace ostrel {

// A modal navigation drawer over a window: a scrim and a panel that slides in from the left.
// A click on the scrim or Escape closes it.
class Drawer : public QWidget
{
    Q_OBJECT
public:
    explicit Drawer(QWidget *window, int panelWidth = 256);

    // The drawer takes ownership of the content.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }
    void open();
    void close();
    [[nodiscard]] bool isOpen() const { return m_open; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _layout();

    QWidget *m_panel = nullptr;
    QWidget *m_content = nullptr;
    int m_panelWidth;
    double m_progress = 0.0;
    bool m_open = false;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace ostrel
