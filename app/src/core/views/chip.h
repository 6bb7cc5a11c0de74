#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

#include <optional>

namespace ostrel {

// A Material chip, 32 px high: a filter chip (checkable, a check mark when selected), an
// input chip (optionally with a remove control) or an assist chip.
class Chip : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { assist, filter, input };

    Chip(Kind kind, const QString &label, QWidget *parent = nullptr);

    void setLeadingIcon(std::optional<IconKind> icon, std::optional<QColor> color = std::nullopt);
    // Shows the remove control (input chips); clicking it or pressing Delete/Backspace emits
    // `removeRequested` instead of clicking the chip.
    void setRemovable(bool removable);
    [[nodiscard]] bool isRemovable() const { return m_removable; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the remove control sits, in the chip's coordinates.
    [[nodiscard]] QRect removeRect() const;

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    bool event(QEvent *event) override;

private:
    Kind m_kind;
    std::optional<IconKind> m_icon;
    std::optional<QColor> m_iconColor;
    bool m_removable = false;
};

} // namespace ostrel
