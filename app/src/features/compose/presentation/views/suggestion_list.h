#pragma once

#include "features/mail/domain/entities/address.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace ostrel {

// The floating list of address suggestions under a recipient input. It lives on the input's
// window above everything else and never takes the keyboard focus: the input keeps typing and
// drives it with Up, Down and Enter.
class SuggestionList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 360;
    static constexpr int maxHeight = 240;
    static constexpr int rowHeight = 48;
    static constexpr int inset = 4; // room for the shadow

    explicit SuggestionList(QWidget *anchor);

    // Shows the options under the anchor (hides when there are none); the first is highlighted.
    void showOptions(const QList<Address> &options);
    [[nodiscard]] const QList<Address> &options() const { return m_options; }
    [[nodiscard]] int currentIndex() const { return m_current; }
    // Moves the highlight; wraps around.
    void step(int delta);
    // Takes the highlighted option, if any (emits `chosen`).
    bool chooseCurrent();
    [[nodiscard]] QRect rowRect(int index) const;
    // The first character shown in an option's avatar.
    [[nodiscard]] static QString initialOf(const Address &address);

signals:
    void chosen(const Address &address);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    void _scrollToCurrent();
    [[nodiscard]] int _rowAt(const QPoint &pos) const;

    QPointer<QWidget> m_anchor;
    QList<Address> m_options;
    int m_current = -1;
    int m_scroll = 0; // first visible pixel of the rows
};

} // namespace ostrel
