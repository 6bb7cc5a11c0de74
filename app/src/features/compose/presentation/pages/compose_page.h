#pragma once

#include "features/compose/domain/entities/draft.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QWidget>

namespace ostrel {

class ComposeForm;
class ComposeSession;
class IconButton;

// Writing a message in a narrow window: a page with a title bar and the compose form. Going
// back (the arrow, Escape, Alt+Left, the mouse's back button) asks the discard guard instead
// of leaving at once.
class ComposePage : public QWidget
{
    Q_OBJECT
public:
    ComposePage(const MailboxScope &scope, Draft draft, QWidget *parent = nullptr);

    [[nodiscard]] ComposeForm *form() const { return m_form; }
    [[nodiscard]] ComposeSession *session() const { return m_session; }
    [[nodiscard]] IconButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _back();
    void _leave();

    MailboxScope m_scope;
    ComposeSession *m_session = nullptr;
    ComposeForm *m_form = nullptr;
    IconButton *m_back = nullptr;
    bool m_left = false;
};

} // namespace ostrel
