#pragma once

#include "core/views/dialog.h"

#include <QTime>

class QLineEdit;

namespace ostrel {

// A Material time picker in input mode, always on the 24-hour clock: the hour (0–23) and the
// minute (0–59) in two large fields. Up/Down step a field (wrapping), typing replaces it.
// "OK" accepts; "Cancelar" or Escape leave the time as it was.
class TimePickerDialog : public Dialog
{
    Q_OBJECT
public:
    TimePickerDialog(const QString &heading, QTime initial, QWidget *parent = nullptr);

    [[nodiscard]] QTime time() const;
    void setTime(QTime time);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_field(const QString &name, int maximum);
    void _normalise(QLineEdit *field, int maximum);

    QLineEdit *m_hour = nullptr;
    QLineEdit *m_minute = nullptr;
};

} // namespace ostrel
