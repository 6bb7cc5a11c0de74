#pragma once

#include <QPointer>
#include <QWidget>

namespace ostrel {

// The Material plain tooltip: a small inverse-surface label below its anchor. One is shown at
// a time; widgets call `showFor` on a tooltip event, or `install` lets any widget's toolTip()
// show this way.
class Tooltip : public QWidget
{
    Q_OBJECT
public:
    static void showFor(QWidget *anchor, const QString &text);
    static void hideFor(QWidget *anchor);
    static void install(QWidget *widget);
    [[nodiscard]] static Tooltip *current();

    [[nodiscard]] QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit Tooltip(QWidget *anchor);

    QPointer<QWidget> m_anchor;
    QString m_text;
};

} // namespace ostrel
