#pragma once

#include <QWidget>

namespace ostrel {

class Label;

// The title bar of a page pushed over the window: a back button, the title and an optional
// second line in small text.
class PageTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit PageTitleBar(const QString &title, const QString &subtitle = QString(),
                          QWidget *parent = nullptr);

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel
