#pragma once

#include "core/views/dialog.h"

#include <QCoroTask>
#include <QPointer>

namespace ostrel {

// A question with "Cancelar" and one filled confirming action. Anything but the confirming
// action answers no.
class ConfirmDialog : public Dialog
{
    Q_OBJECT
public:
    ConfirmDialog(const QString &title, const QString &text, const QString &confirmText,
                  QWidget *parent = nullptr);

    [[nodiscard]] Button *confirmButton() const { return m_confirm; }

    // Asks and completes with the answer; no when the parent goes away meanwhile.
    static QCoro::Task<bool> ask(QPointer<QWidget> parent, QString title, QString text,
                                 QString confirmText, QString confirmId);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Button *m_confirm = nullptr;
};

} // namespace ostrel
