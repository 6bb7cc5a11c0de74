#pragma once

#include "core/theme/color_scheme.h"

#include <QObject>

namespace ostrel {

// Follows the system's light or dark appearance and reports when it changes.
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    explicit SystemAppearance(QObject *parent = nullptr);

    [[nodiscard]] Appearance current() const { return m_current; }
    // What the system asks for right now.
    [[nodiscard]] static Appearance detect();

signals:
    void changed(ostrel::Appearance appearance);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _recheck();

    Appearance m_current;
};

} // namespace ostrel
