#pragma once

#include "features/compose/domain/entities/compose_mode.h"

#include <QWidget>

namespace ostrel {

class IconButton;
class Label;

// The floating window's title bar: the title by mode and the minimise, full-screen and close
// buttons. A click on the bar itself reports `barClicked`.
class ComposeTitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 48;

    explicit ComposeTitleBar(ComposeMode mode, QWidget *parent = nullptr);

    [[nodiscard]] static QString titleFor(ComposeMode mode);
    void setWindowState(bool minimized, bool maximized);

    [[nodiscard]] IconButton *minimizeButton() const { return m_minimize; }
    [[nodiscard]] IconButton *maximizeButton() const { return m_maximize; }
    [[nodiscard]] IconButton *closeButton() const { return m_close; }

signals:
    void minimizeClicked();
    void maximizeClicked();
    void closeClicked();
    void barClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Label *m_title = nullptr;
    IconButton *m_minimize = nullptr;
    IconButton *m_maximize = nullptr;
    IconButton *m_close = nullptr;
    bool m_maximized = false;
};

} // namespace ostrel
