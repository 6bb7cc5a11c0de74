#pragma once

#include "features/mail/domain/entities/mail_action.h"

#include <QAbstractItemDelegate>
#include <QPoint>
#include <QString>

#include <optional>

namespace ostrel {

// Paints the rows of a message list (MessageListModel) in two forms: compact below 720 px
// (avatar, sender over subject, date) and wide from 720 px (check box, star, sender column,
// subject, and the date or, under the pointer, the hover actions). It also knows where each
// painted control lies, so the list can hit-test clicks and tooltips without a widget per row.
class MessageTileDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int wideFrom = 720;
    static constexpr int wideHeight = 45;    // 2 + 40 + 2, and the 1 px divider
    static constexpr int compactHeight = 73; // 72, and the 1 px divider

    enum class Control { none, body, check, star, action };
    struct Hit
    {
        Control control = Control::none;
        MailAction action = MailAction::read; // for Control::action
    };

    explicit MessageTileDelegate(QObject *parent = nullptr);

    [[nodiscard]] static bool isWide(int width) { return width >= wideFrom; }

    // The row under the pointer (by key) and where the pointer is, for the hover form.
    void setHover(const QString &key, std::optional<QPoint> pointer);
    [[nodiscard]] QString hoveredKey() const { return m_hoveredKey; }

    // Where a control of the row painted in `rowRect` is; an empty rect when the row does not
    // show it (no hover actions unless the row is hovered, no star button in the compact form).
    [[nodiscard]] QRect controlRect(const QRect &rowRect, const QModelIndex &index, Control control,
                                    MailAction action = MailAction::read) const;
    [[nodiscard]] Hit hitTest(const QRect &rowRect, const QModelIndex &index, const QPoint &point) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    [[nodiscard]] bool _hovered(const QModelIndex &index) const;
    void _paintWide(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void _paintCompact(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void _paintFooter(QPainter *painter, const QStyleOptionViewItem &option) const;

    QString m_hoveredKey;
    std::optional<QPoint> m_pointer;
};

} // namespace ostrel
