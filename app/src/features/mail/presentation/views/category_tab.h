#pragma once

#include "features/mail/domain/entities/mail_category.h"

#include <QAbstractButton>
#include <QColor>

namespace ostrel {

// One tab of the inbox tabs bar: icon, name and, with unseen mail, a count pill; the open tab
// is drawn in its colour with a 3 px line along its bottom.
class CategoryTab : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CategoryTab(QWidget *parent = nullptr);

    void setData(const MailCategory &category, qint64 count, bool selected, const QColor &color);

    [[nodiscard]] const MailCategory &category() const { return m_category; }
    [[nodiscard]] qint64 count() const { return m_count; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QColor color() const { return m_color; }
    // The text of the count pill ("999+" from 1000 on); empty without unseen mail.
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool isBold() const { return m_selected || m_count > 0; }
    // Whether the pill's text is white (on a dark tab colour) rather than black.
    [[nodiscard]] bool pillTextIsWhite() const;

signals:
    void focused();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    MailCategory m_category;
    qint64 m_count = 0;
    bool m_selected = false;
    QColor m_color;
};

} // namespace ostrel
