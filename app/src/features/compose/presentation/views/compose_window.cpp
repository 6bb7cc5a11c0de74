/*
 * Shows the compose host's state as a floating window over a mailbox screen. Buttons, keys and
 * drags do not move the window themselves: they change the host or ask the session to discard, and
 * the host's change signal leads to `_render`, which opens, closes or places the window. The layer
 * widget covers the whole area when enlarged and shrinks to the frame when docked. A session and
 * its form live as long as the host keeps the same draft id, so minimising or enlarging loses
 * nothing typed.
 */
#include "features/compose/presentation/views/compose_window.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "features/compose/presentation/cubit/compose_cubit.h"
#include "features/compose/presentation/cubit/compose_host_cubit.h"
#include "features/compose/presentation/views/compose_form.h"
#include "features/compose/presentation/views/compose_resize_handle.h"
#include "features/compose/presentation/views/compose_session.h"
#include "core/async/guard.h"
#include "features/compose/presentation/views/compose_title_bar.h"
#include "features/compose/presentation/views/discard_dialog.h"
#include "features/compose/presentation/views/recipient_field.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int kRadius = 12;
constexpr int kShadow = 16; // how far the raised window's shadow reaches

// For a square bottom, a strip as high as the radius is laid over the two lower round corners. The
// winding rule joins the overlap instead of cutting it out.
QPainterPath framePath(const QRectF &r, bool squareBottom)
{
    QPainterPath path;
    path.addRoundedRect(r, kRadius, kRadius);
    if (squareBottom) {
        path.addRect(QRectF(r.left(), r.bottom() - kRadius, r.width(), kRadius));
        path.setFillRule(Qt::WindingFill);
        path = path.simplified();
    }
    return path;
}

// A soft shadow around a rectangle, for a window raised well above the content.
void paintShadow(QPainter &painter, const QRectF &target, const Theme &theme, bool squareBottom)
{
    painter.setPen(Qt::NoPen);
    // Eight translucent layers, from 16 pixels out down to 2. They overlap towards the window, so
    // the shadow darkens near its edge.
    for (int i = kShadow; i > 0; i -= 2) {
        // The outermost layer gets 0.045 * (1 - 16/18) = 0.005 and the innermost 0.045 * (1 -
        // 2/18) = 0.04. A dark theme doubles both.
        const double opacity = 0.045 * (1.0 - double(i) / (kShadow + 2));
        painter.setBrush(Theme::withAlpha(theme.colors.shadow, theme.isDark() ? opacity * 2 : opacity));
        // The 4 pixel shift drops the shadow downwards: the layer at 16 reaches 12 above and 20
        // below. With a square bottom it stops at the window's lower edge.
        painter.drawPath(framePath(target.adjusted(-i, -i + 4, i, squareBottom ? 0 : i + 4), squareBottom));
    }
}

// The shadow of the docked window: drawn beside it in the area, never taking a click.
class DockShadow : public QWidget
{
public:
    explicit DockShadow(QWidget *area) : QWidget(area)
    {
        setObjectName(QStringLiteral("compose-shadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget is larger than the window by `kShadow` at the left, top and right, as
        // `_place` sets it. Taking that off again gives the window's own rectangle, with room for
        // the shadow around it.
        paintShadow(painter, QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, 0), Theme::of(this), true);
    }
};

// The dimmed area behind the enlarged window; a click on it restores the docked window.
class Backdrop : public QWidget
{
public:
    std::function<void()> clicked;

    explicit Backdrop(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("compose-backdrop"));
        setAccessibleName(QStringLiteral("compose-backdrop"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
    }
};

// The shadow of the enlarged window, over the backdrop.
class CentredShadow : public QWidget
{
public:
    // The enlarged frame's rectangle in the layer's coordinates. `_place` sets it before showing
    // this widget.
    QRect target;

    explicit CentredShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintShadow(painter, target, Theme::of(this), false);
    }
};

// The window's own surface: rounded at the top (all round when enlarged).
class Frame : public QWidget
{
public:
    bool squareBottom = true;

    explicit Frame(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("compose-window"));
        setAccessibleName(QStringLiteral("compose-window"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // In the dark a raised surface is told apart by a lighter tone more than by its shadow.
        const Theme &theme = Theme::of(this);
        painter.fillPath(framePath(QRectF(rect()), squareBottom),
                         theme.isDark() ? theme.colors.surfaceContainerLow : theme.colors.surface);
    }
};

// Finds a window by the address of its host. The weak values read as null once a window is
// deleted, and a missing key gives null as well.
QHash<const ComposeHostCubit *, QPointer<ComposeWindow>> &windows()
{
    static QHash<const ComposeHostCubit *, QPointer<ComposeWindow>> placed;
    return placed;
}

} // namespace

ComposeWindow *ComposeWindow::of(const ComposeHostCubit *host)
{
    return host ? windows().value(host).data() : nullptr;
}

QCoro::Task<bool> ComposeWindow::offer(Draft draft)
{
    if (!m_host)
        co_return false;
    // The host takes the draft at once if it can. A refusal leads to the question below.
    if (m_host->open(draft))
        co_return true;
    auto guard = guardOf(this);
    if (m_session && m_session->discardMustAsk()) {
        const bool confirmed = co_await DiscardDialog::ask(this);
        // The window or its host may have gone during the wait, so the guard is tested before any
        // member. `draft` is still valid, as the coroutine holds its own copy.
        if (!guard || !confirmed || !m_host)
            co_return false;
    }
    // The old draft must be dismissed before the second attempt, since `open` has just refused
    // while it was in place.
    m_host->dismiss();
    co_return m_host->open(draft);
}

ComposeWindow::ComposeWindow(const MailboxScope &scope, QWidget *area)
    : QWidget(area)
    , m_scope(scope)
    , m_area(area)
    , m_host(scope.composeHost)
{
    setObjectName(QStringLiteral("compose-layer"));
    auto *backdrop = new Backdrop(this);
    // The host is asked to restore the docked size; the backdrop is hidden later by `_place`.
    backdrop->clicked = [this] {
        if (m_host && m_host->state().maximized)
            m_host->toggleMaximized();
    };
    m_backdrop = backdrop;
    m_innerShadow = new CentredShadow(this);
    // Parented to the area and not to this window, because a docked window is exactly as large as
    // its frame and would clip a shadow drawn inside it.
    m_dockShadow = new DockShadow(area);

    m_frame = new Frame(this);
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new QWidget(m_frame);
    m_content->setObjectName(QStringLiteral("compose-content"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    column->addWidget(m_content, 1);

    m_top = new ComposeResizeHandle(ComposeResizeHandle::Edge::top, m_frame);
    m_left = new ComposeResizeHandle(ComposeResizeHandle::Edge::left, m_frame);
    m_corner = new ComposeResizeHandle(ComposeResizeHandle::Edge::corner, m_frame);
    for (ComposeResizeHandle *handle : {m_top, m_left, m_corner}) {
        // Drag offsets are applied to the size at the press, not to the size after the previous
        // step, so they do not add up twice.
        connect(handle, &ComposeResizeHandle::pressed, this, [this] { m_dragStart = m_frame->size(); });
        connect(handle, &ComposeResizeHandle::dragged, this,
                [this, handle](QPoint delta) { _dragged(handle, delta); });
    }

    hide();
    if (m_host)
        windows().insert(m_host, this);
    area->installEventFilter(this);
    if (m_host)
        connect(m_host, &CubitBase::changed, this, &ComposeWindow::_render);
    // Picks up a draft that the host already held before this window was connected.
    _render();
}

ComposeWindow::~ComposeWindow()
{
    // A newer window may have registered for the same host; its entry must stay.
    if (m_host && windows().value(m_host) == this)
        windows().remove(m_host);
    // The shadow is a sibling, so Qt does not delete it with this window. If the area has already
    // deleted it, the pointer is null and this does nothing.
    delete m_dockShadow.data();
}

QSize ComposeWindow::dockedSize(double width, double height, QSize area)
{
    // The outer `max` keeps the upper bound from falling below the minimum, which `std::clamp`
    // does not allow. An area 1000 by 700 gives bounds of 952 and 676, so a request of 1200 by 500
    // becomes 952 by 500. An area 300 wide still gives 400, and the window is then wider than its
    // area.
    const int maxW = std::max(area.width() - 48, minWidth);
    const int maxH = std::max(area.height() - 24, minHeight);
    return {std::clamp(int(std::lround(width)), minWidth, maxW), std::clamp(int(std::lround(height)), minHeight, maxH)};
}

QSize ComposeWindow::maximizedSize(QSize area)
{
    // An area of 1400 by 800 gives 1100 by 736: the width meets its cap and the height keeps a
    // margin of 32 above and below.
    return {std::clamp(area.width() - 96, minWidth, 1100), std::clamp(area.height() - 64, minHeight, 900)};
}

QRect ComposeWindow::frameGeometryInArea() const
{
    if (!isVisible() && !m_session)
        return {};
    // The frame's position is relative to this layer, which itself moves between docked and
    // enlarged, so it is mapped to the area.
    return QRect(mapToParent(m_frame->geometry().topLeft()), m_frame->size());
}

void ComposeWindow::_render()
{
    if (!m_host)
        return;
    const ComposeHostState &state = m_host->state();
    if (!state.draft) {
        _close();
        return;
    }
    // A new id means another draft has replaced the one shown, even if no closed state was seen in
    // between.
    if (state.id != m_id || !m_session)
        _open();
    m_titleBar->setWindowState(state.minimized, state.maximized);
    // Minimised, the form stays alive and keeps everything typed; only the bar shows.
    if (m_form)
        m_form->setVisible(!state.minimized);
    // Placed before showing, so the window does not appear first at an old position.
    _place();
    show();
    raise();
}

void ComposeWindow::_open()
{
    const ComposeHostState &state = m_host->state();
    // Clears the previous form and session first; `m_id` is then set so that later renders keep
    // the new ones.
    _close();
    m_id = state.id;
    QPointer<ComposeHostCubit> host = m_host;
    // Closing goes through the host, not straight to `_close`, so that the host's state and the
    // window cannot disagree. The host is held weakly because it may be gone by then.
    m_session = ComposeSession::forScope(m_scope, *state.draft, [host] {
        if (host)
            host->dismiss();
    }, m_content);
    m_titleBar = new ComposeTitleBar(state.draft->mode, m_content);
    m_content->layout()->addWidget(m_titleBar);
    const QPointer<ComposeSession> session = m_session;
    // The form can outlive the session's usefulness until its deferred deletion, so its callback
    // checks a weak pointer.
    m_form = new ComposeForm(m_session->cubit(), [session] {
        if (session)
            detach(session->_discard(), "compose: discard");
    }, m_content);
    m_content->layout()->addWidget(m_form);
    connect(m_titleBar, &ComposeTitleBar::minimizeClicked, this, [this] {
        if (m_host)
            m_host->toggleMinimized();
    });
    connect(m_titleBar, &ComposeTitleBar::maximizeClicked, this, [this] {
        if (m_host)
            m_host->toggleMaximized();
    });
    connect(m_titleBar, &ComposeTitleBar::barClicked, this, [this] {
        if (m_host)
            m_host->toggleMinimized();
    });
    connect(m_titleBar, &ComposeTitleBar::closeClicked, this, &ComposeWindow::_discard);
    m_titleBar->show();
    m_form->show();
    // Keyboard users start writing at once: in the body of a reply (the form sees to it),
    // otherwise in the recipients.
    const ComposeMode mode = state.draft->mode;
    if (mode == ComposeMode::newMessage || mode == ComposeMode::forward) {
        const QPointer<ComposeForm> form = m_form;
        // Delayed until control is back in the event loop, after the window has been placed and
        // shown. By then the form may have been replaced or minimised, hence both tests.
        QTimer::singleShot(0, this, [form] {
            if (form && form->isVisible())
                form->recipients(int(RecipientKind::to))->input()->setFocus(Qt::OtherFocusReason);
        });
    }
}

void ComposeWindow::_close()
{
    // Later: this may run from inside the session's own close callback.
    if (m_form) {
        // Hidden at once, since deletion comes later and the old form would otherwise share the
        // layout with a new one. It is queued for deletion ahead of the session, whose cubit it
        // uses.
        m_form->hide();
        m_form->deleteLater();
    }
    if (m_titleBar) {
        m_titleBar->hide();
        m_titleBar->deleteLater();
        m_titleBar = nullptr;
    }
    if (m_session) {
        // Taken out of the tree now, so that the searches for sessions under a window no longer
        // find it while its deletion is pending.
        m_session->setParent(nullptr);
        m_session->deleteLater();
    }
    m_form = nullptr;
    m_session = nullptr;
    hide();
    if (m_dockShadow)
        m_dockShadow->hide();
}

void ComposeWindow::_place()
{
    if (!m_area || !m_host || !m_host->state().draft)
        return;
    const ComposeHostState &state = m_host->state();
    const QSize area = m_area->size();
    if (state.maximized) {
        const QSize size = maximizedSize(area);
        // The layer covers the whole area so that the backdrop catches clicks beside the frame.
        setGeometry(QRect(QPoint(0, 0), area));
        m_backdrop->setGeometry(rect());
        m_backdrop->show();
        // Centred: in an area of 1400 by 800 the 1100 by 736 frame starts at 150, 32.
        const QRect target(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
        static_cast<CentredShadow *>(m_innerShadow)->target = target;
        m_innerShadow->setGeometry(rect());
        m_innerShadow->show();
        static_cast<Frame *>(m_frame)->squareBottom = false;
        m_frame->setGeometry(target);
        if (m_dockShadow)
            m_dockShadow->hide();
    } else {
        const QSize size = dockedSize(state.width, state.height, area);
        const int height = state.minimized ? ComposeTitleBar::height : size.height();
        // Anchored at the bottom right. A 500 by 600 window in an area of 1400 by 800 starts at
        // 876, 200; minimised, it keeps its width and starts at 752 with the bar's height of 48.
        const QRect target(area.width() - rightGap - size.width(), area.height() - height, size.width(), height);
        m_backdrop->hide();
        m_innerShadow->hide();
        static_cast<Frame *>(m_frame)->squareBottom = true;
        // The layer shrinks to the frame, leaving the rest of the area free for clicks.
        setGeometry(target);
        m_frame->setGeometry(rect());
        if (m_dockShadow) {
            m_dockShadow->setGeometry(target.adjusted(-kShadow, -kShadow, kShadow, 0));
            m_dockShadow->show();
            // Both are children of the area, so the shadow has to be put beneath the window
            // explicitly.
            m_dockShadow->stackUnder(this);
        }
    }
    const bool handles = !state.maximized && !state.minimized;
    // The edge strips start 12 pixels in, leaving the corner to its own handle. The corner is 14
    // wide and overlaps them by 2; it is raised last in the loop, so it wins there.
    m_top->setGeometry(12, 0, m_frame->width() - 12, 6);
    m_left->setGeometry(0, 12, 6, m_frame->height() - 12);
    m_corner->setGeometry(0, 0, 14, 14);
    for (ComposeResizeHandle *handle : {m_top, m_left, m_corner}) {
        handle->setVisible(handles);
        handle->raise();
    }
    // Changing `squareBottom` does not repaint by itself, and the frame's size may be unchanged.
    m_frame->update();
}

void ComposeWindow::_dragged(ComposeResizeHandle *handle, QPoint delta)
{
    if (!m_host || !m_area)
        return;
    const QSize area = m_area->size();
    // The same bounds as in `dockedSize`, so the host is not given a size that placement would cut
    // down again.
    const int maxW = std::max(area.width() - 48, minWidth);
    const int maxH = std::max(area.height() - 24, minHeight);
    int width = m_dragStart.width();
    int height = m_dragStart.height();
    // Anchored at the bottom right: dragging up or left enlarges the window.
    if (handle->edge() != ComposeResizeHandle::Edge::left)
        height = std::clamp(m_dragStart.height() - delta.y(), minHeight, maxH);
    if (handle->edge() != ComposeResizeHandle::Edge::top)
        width = std::clamp(m_dragStart.width() - delta.x(), minWidth, maxW);
    m_host->resize(width, height);
}

void ComposeWindow::_discard()
{
    if (m_session)
        detach(m_session->_discard(), "compose: discard");
}

void ComposeWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape works in steps: the first press leaves the enlarged state, the next asks to discard.
    // Without a draft the key goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_host && m_host->state().draft) {
        if (m_host->state().maximized)
            m_host->toggleMaximized();
        else
            _discard();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ComposeWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        switch (event->type()) {
        case QEvent::Resize:
            _place();
            break;
        case QEvent::ChildAdded:
            // Stay above whatever the screen adds to the area later.
            if (!m_raising && isVisible()) {
                // Several children added in one go share a single raise. It waits for the event
                // loop because the event arrives while the new child may still be under
                // construction.
                m_raising = true;
                QTimer::singleShot(0, this, [this] {
                    m_raising = false;
                    if (isVisible()) {
                        raise();
                        if (m_dockShadow && m_dockShadow->isVisible())
                            m_dockShadow->stackUnder(this);
                    }
                });
            }
            break;
        default:
            break;
        }
    }
    // The area's events are observed and not swallowed, so it still handles its own resizing.
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
