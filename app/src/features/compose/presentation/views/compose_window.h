#pragma once

#include "features/compose/domain/entities/draft.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QCoroTask>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace ostrel {

class ComposeHostCubit;
class ComposeResizeHandle;
class ComposeTitleBar;

// The floating compose window of a mailbox screen: a child of the screen's content area kept
// above its siblings, docked at the bottom right, minimised to its title bar, or enlarged over
// a dimmed backdrop. It follows the screen's `ComposeHostCubit`: each opening starts a fresh
// session and form; switching states keeps them.
class ComposeWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minWidth = 400;
    static constexpr int minHeight = 320;
    static constexpr int rightGap = 24;

    ComposeWindow(const MailboxScope &scope, QWidget *area);
    ~ComposeWindow() override;

    // The window placed for a compose host, if any.
    [[nodiscard]] static ComposeWindow *of(const ComposeHostCubit *host);

    // Another draft for this screen. With no window open it opens; with one open, that one
    // comes back and is replaced only when nothing in it would be lost or the user agrees to
    // discard it. True when the new draft was opened.
    QCoro::Task<bool> offer(Draft draft);

    // Where the window is drawn, in the area's coordinates (empty when no window is open).
    [[nodiscard]] QRect frameGeometryInArea() const;
    [[nodiscard]] QWidget *frame() const { return m_frame; }
    [[nodiscard]] ComposeForm *form() const { return m_form; }
    [[nodiscard]] ComposeSession *session() const { return m_session; }
    [[nodiscard]] ComposeTitleBar *titleBar() const { return m_titleBar; }

    // The docked size for a requested size in an area of the given size.
    [[nodiscard]] static QSize dockedSize(double width, double height, QSize area);
    // The enlarged window's size in an area of the given size.
    [[nodiscard]] static QSize maximizedSize(QSize area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _render();
    void _open();
    void _close();
    void _place();
    void _discard();
    void _dragged(ComposeResizeHandle *handle, QPoint delta);

    MailboxScope m_scope;
    QPointer<QWidget> m_area;
    QPointer<ComposeHostCubit> m_host;
    QWidget *m_backdrop = nullptr;
    QWidget *m_innerShadow = nullptr;
    QPointer<QWidget> m_dockShadow; // a sibling in the area, under the window
    QWidget *m_frame = nullptr;
    QWidget *m_content = nullptr;
    ComposeTitleBar *m_titleBar = nullptr;
    QPointer<ComposeForm> m_form;
    QPointer<ComposeSession> m_session;
    ComposeResizeHandle *m_top = nullptr;
    ComposeResizeHandle *m_left = nullptr;
    ComposeResizeHandle *m_corner = nullptr;
    QSize m_dragStart;
    int m_id = 0;
    bool m_raising = false;
};

} // namespace ostrel
