#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace ostrel {

// One row of the folder menu: an icon and, when labelled, the label and the unseen count; in
// the collapsed menu a dot on the icon stands for unseen mail and the tooltip tells the rest.
// The open row sits on a pill whose colour fades in and out over 200 ms.
class FolderMenuItem : public QAbstractButton
{
    Q_OBJECT
public:
    FolderMenuItem(IconKind icon, const QString &label, qint64 count, bool selected, bool labelled,
                   QWidget *parent = nullptr);

    // Moves the pill from how the row looked before (a rebuilt row keeps its fade going).
    void animateFrom(bool wasSelected);

    [[nodiscard]] IconKind icon() const { return m_icon; }
    [[nodiscard]] QString label() const { return text(); }
    [[nodiscard]] qint64 count() const { return m_count; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool isLabelled() const { return m_labelled; }
    [[nodiscard]] bool isBold() const { return m_count >= 1; }
    [[nodiscard]] bool showsDot() const { return !m_labelled && m_count >= 1; }
    [[nodiscard]] bool showsCount() const { return m_labelled && m_count >= 1; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    IconKind m_icon;
    qint64 m_count;
    bool m_selected;
    bool m_labelled;
    double m_fill;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace ostrel
