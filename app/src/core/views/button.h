#pragma once

#include "core/views/icons.h"

#include <QAbstractButton>

#include <optional>

class QTimer;

namespace ostrel {

// A Material button: filled, tonal, outlined or text, with an optional leading icon. While
// busy it shows a circular progress indicator in place of its label (or of its icon).
class Button : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Variant { filled, tonal, outlined, text, elevated };
    enum class BusyShows { insteadOfLabel, insteadOfIcon };

    Button(Variant variant, const QString &text, QWidget *parent = nullptr);

    void setLeadingIcon(std::optional<IconKind> icon);
    void setBusy(bool busy, BusyShows shows = BusyShows::insteadOfLabel);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] Variant variant() const { return m_variant; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _updateTimer();

    Variant m_variant;
    std::optional<IconKind> m_icon;
    bool m_busy = false;
    BusyShows m_busyShows = BusyShows::insteadOfLabel;
    QTimer *m_spin = nullptr;
};

} // namespace ostrel
