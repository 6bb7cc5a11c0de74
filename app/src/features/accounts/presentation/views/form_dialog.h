#pragma once

#include "core/views/dialog.h"

#include <QCoroTask>
#include <QPointer>

namespace ostrel {

// A modal dialog that edits something and sends it: Enter confirms while the confirm button is
// enabled, and the dialog stays open while the request runs. Escape (or "Cancelar") always
// closes it: a request still running then goes on, but its answer no longer concerns the dialog.
class FormDialog : public Dialog
{
    Q_OBJECT
public:
    explicit FormDialog(const QString &title, QWidget *parent = nullptr);

    // The button that Enter presses.
    void setConfirm(QAbstractButton *confirm) { m_confirm = confirm; }
    // Enter in `from` moves the focus to `to` instead of confirming.
    void setEnterMovesTo(QWidget *from, QWidget *to);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    // Closed while its request ran: the answer is to be ignored.
    [[nodiscard]] bool abandoned() const { return m_abandoned; }

    // Opens a dialog that deletes itself when closed and completes once it is gone (closed, or
    // deleted with its parent).
    static QCoro::Task<void> runUntilClosed(QPointer<QDialog> dialog);

public slots:
    void reject() override;

protected:
    void setBusy(bool busy) { m_busy = busy; }
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QAbstractButton> m_confirm;
    QPointer<QWidget> m_enterFrom;
    QPointer<QWidget> m_enterTo;
    bool m_busy = false;
    bool m_abandoned = false;
};

} // namespace ostrel
