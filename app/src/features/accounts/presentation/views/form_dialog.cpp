#include "features/accounts/presentation/views/form_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <coroutine>

namespace ostrel {

namespace {

// Resumes the waiting coroutine from the event loop once the object is gone, never from inside
// its destructor.
struct Gone
{
    QPointer<QObject> object;

    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject::connect(object, &QObject::destroyed, QCoreApplication::instance(), [waiting] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept { }
};

} // namespace

FormDialog::FormDialog(const QString &title, QWidget *parent)
    : Dialog(title, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void FormDialog::setEnterMovesTo(QWidget *from, QWidget *to)
{
    m_enterFrom = from;
    m_enterTo = to;
}

void FormDialog::reject()
{
    // A stalled service must not hold the user in the dialog.
    if (m_busy)
        m_abandoned = true;
    Dialog::reject();
}

void FormDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        QWidget *focus = focusWidget();
        if (m_enterFrom && m_enterTo && focus
            && (focus == m_enterFrom || m_enterFrom->isAncestorOf(focus))) {
            m_enterTo->setFocus(Qt::TabFocusReason);
            return;
        }
        if (m_confirm && m_confirm->isEnabled() && m_confirm->isVisible())
            m_confirm->click();
        return;
    }
    Dialog::keyPressEvent(event);
}

QCoro::Task<void> FormDialog::runUntilClosed(QPointer<QDialog> dialog)
{
    if (!dialog)
        co_return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    // A named awaiter: g++ 12 destroys a temporary one holding a QPointer twice.
    Gone gone { dialog.data() };
    co_await gone;
}

} // namespace ostrel
