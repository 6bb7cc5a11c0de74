#pragma once

#include <QStackedWidget>

#include <functional>

namespace ostrel {

// Pages pushed over the window: a stack whose top page is shown. The root page stays; `pop`
// removes and deletes the top page. Escape, Alt+Left and the mouse's back button go back.
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *root, QWidget *parent = nullptr);

    // The navigator takes ownership of the page.
    void push(QWidget *page);
    // Returns false when only the root is left.
    bool pop();
    void popToRoot();
    // Removes every page above the root for which `keep` says no, leaving the others in order.
    void popToRootKeeping(const std::function<bool(QWidget *)> &keep);
    [[nodiscard]] bool canPop() const { return count() > 1; }
    [[nodiscard]] QWidget *top() const { return currentWidget(); }
    [[nodiscard]] int depth() const { return count(); }

    // The navigator of the page a widget sits in, if any.
    [[nodiscard]] static Navigator *of(const QWidget *widget);

signals:
    void pushed(QWidget *page);
    void popped();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace ostrel
