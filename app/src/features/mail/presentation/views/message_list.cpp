/*
 * Shows the mailbox cubit's messages as a list and turns mouse, wheel and keys into calls on that
 * cubit. _sync runs at each change of the cubit and picks one of four stacked pages: error, rows,
 * spinner or empty text. Input goes the other way, through an event filter on the list view and
 * its viewport that replaces most of the view's own handling. The rows can change between two
 * events, so a press is remembered by message uid and not by row. In continuous mode scrolling
 * near the end loads more; in paged mode only the current page's rows are shown.
 */
#include "features/mail/presentation/views/message_list.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/circular_progress.h"
#include "core/views/label.h"
#include "core/views/tooltip.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/views/mail_actions.h"
#include "features/mail/presentation/views/message_list_model.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ostrel {

namespace {

constexpr int kLongPressMs = 500;
// Wheel travel past the top that counts as a pull (three notches of a usual wheel).
constexpr int kPullDistance = 360;
// A longer gap between two wheel events starts the pull count again.
constexpr int kPullPauseMs = 600;

// Puts the children in a column between two equal stretches, which keeps them in the vertical
// middle. Adding them to the layout makes the page their parent, so children created without one
// are owned from here on.
QWidget *centred(QWidget *parent, std::initializer_list<QWidget *> children)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch();
    for (QWidget *child : children)
        column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

} // namespace

MessageList::MessageList(const MailboxScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("message-list"));
    setAccessibleName(QStringLiteral("Mensagens"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_errorText = new Label(QString(), TextStyle::bodySmall, Label::Tone::onSurfaceVariant);
    m_errorText->setObjectName(QStringLiteral("list-error"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_retry = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"));
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setAccessibleName(QStringLiteral("Tentar de novo"));
    m_errorPage = centred(this, {m_errorText, m_retry});
    m_stack->addWidget(m_errorPage);

    m_emptyText = new Label(QString(), TextStyle::bodyMedium, Label::Tone::onSurfaceVariant);
    m_emptyText->setObjectName(QStringLiteral("list-empty"));
    m_emptyPage = centred(this, {m_emptyText});
    m_stack->addWidget(m_emptyPage);

    auto *spinner = new CircularProgress(36, 4);
    spinner->setObjectName(QStringLiteral("list-loading"));
    spinner->setAccessibleName(QStringLiteral("Carregando"));
    m_spinnerPage = centred(this, {spinner});
    m_stack->addWidget(m_spinnerPage);

    m_model = new MessageListModel(this);
    m_delegate = new MessageTileDelegate(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("message-rows"));
    m_view->setAccessibleName(QStringLiteral("Mensagens"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // Lets the view measure one row and use that height for all, so every row, the footer
    // included, must have the same height.
    m_view->setUniformItemSizes(true);
    // Checked messages live in the cubit, not in the view's selection. The view keeps only the
    // current row, for the keyboard.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only with a button held, and the hover, the cursor and the
    // hiding of tooltips depend on all of them.
    m_view->setMouseTracking(true);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->verticalScrollBar()->setSingleStep(24);
    // Two filters because the events differ by receiver: keys go to the view, while mouse, wheel,
    // tooltip and the resize that matters here go to its viewport.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    m_stack->addWidget(m_view);

    m_pullSpinner = new CircularProgress(28, 2.5, this);
    m_pullSpinner->setObjectName(QStringLiteral("pull-refresh"));
    m_pullSpinner->setAccessibleName(QStringLiteral("Atualizando"));
    m_pullSpinner->hide();

    m_footerTimer = new QTimer(this);
    m_footerTimer->setObjectName(QStringLiteral("footer-ticker"));
    m_footerTimer->setInterval(33);
    connect(m_footerTimer, &QTimer::timeout, this, &MessageList::_tickFooter);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // The row is looked up again when the timer fires, since the list may have changed in the
        // meantime. It is -1 when no press is pending or the message has gone.
        const int row = m_pressUid ? _rowOf(*m_pressUid) : -1;
        if (row < 0)
            return;
        // Tells the coming release that the press has already been used.
        m_longPressed = true;
        _toggle(row);
    });

    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageList::_checkLoadMore);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageList::_updateFooterTimer);
    if (MailboxCubit *cubit = m_scope.mailbox) {
        connect(cubit, &CubitBase::changed, this, &MessageList::_sync);
        // The cubit may be destroyed before this widget, so the lambda holds a QPointer and tests
        // it at each click.
        connect(m_retry, &QAbstractButton::clicked, this, [cubit = QPointer<MailboxCubit>(cubit)] {
            if (cubit)
                detach(cubit->refresh(), "MessageList retry");
        });
    }
    // Shows the state the cubit already has instead of waiting for its first change.
    _sync();
}

void MessageList::setPaged(bool paged)
{
    if (paged == m_paged)
        return;
    m_paged = paged;
    // Forgets the page shown last, so a return to paged mode with a viewPage other than 0 counts
    // as a new page and scrolls to its top.
    m_shownPage = 0;
    _sync();
}

std::optional<MessageSummary> MessageList::currentRow() const
{
    const MessageSummary *row = m_model->summaryAt(m_view->currentIndex().row());
    if (!row)
        return std::nullopt;
    return *row;
}

QRect MessageList::controlRect(int row, MessageTileDelegate::Control control, MailAction action) const
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid())
        return {};
    return m_delegate->controlRect(m_view->visualRect(index), index, control, action);
}

QString MessageList::toolTipAt(const QPoint &position) const
{
    const QModelIndex index = m_view->indexAt(position);
    const MessageSummary *row = m_model->summaryAt(index.row());
    if (!row)
        return {};
    // The controls are painted by the delegate and are not widgets, so it alone can tell what lies
    // under a point. Only the star and the actions have a tip; elsewhere the empty result makes
    // the caller hide the tooltip.
    const MessageTileDelegate::Hit hit = m_delegate->hitTest(m_view->visualRect(index), index, position);
    if (hit.control == MessageTileDelegate::Control::star)
        return row->flagged ? QStringLiteral("Tirar estrela") : QStringLiteral("Dar estrela");
    if (hit.control == MessageTileDelegate::Control::action)
        return label(hit.action);
    return {};
}

// Brings the model, the page shown and the footer timer in line with the cubit's state. It can run
// at any time and as often as needed, as it keeps nothing but the number of the page shown last.
void MessageList::_sync()
{
    const MailboxCubit *cubit = m_scope.mailbox;
    if (!cubit)
        return;
    const MailboxState &state = cubit->state();
    const QList<MessageSummary> rows = m_paged ? state.pageMessages() : state.messages;

    // Tests the whole list and not the current page: a failure while messages are loaded leaves
    // them in view, and the error page appears only when there is nothing else to show.
    if (state.error && state.messages.isEmpty()) {
        m_errorText->setText(*state.error);
        m_model->update({}, state, false);
        m_stack->setCurrentWidget(m_errorPage);
    } else if (!rows.isEmpty()) {
        // Only the continuous list gets the footer row, and only while more messages can be
        // loaded.
        m_model->update(rows, state, !m_paged && state.hasMore);
        if (m_paged) {
            m_view->setObjectName(QStringLiteral("page-") + QString::number(state.viewPage));
            // Scrolls only when the page number changes. A live change within the same page leaves
            // the user's position alone.
            if (state.viewPage != m_shownPage)
                m_view->scrollToTop();
            m_shownPage = state.viewPage;
        } else {
            m_view->setObjectName(QStringLiteral("message-rows"));
            m_shownPage = 0;
        }
        m_stack->setCurrentWidget(m_view);
    } else {
        m_model->update({}, state, false);
        // A page about to be filled shows the spinner too, not "Nenhuma mensagem".
        if (state.loading || (m_paged && !state.messages.isEmpty())) {
            m_stack->setCurrentWidget(m_spinnerPage);
        } else {
            m_emptyText->setText(state.query ? QStringLiteral("Nenhuma mensagem encontrada")
                                             : QStringLiteral("Nenhuma mensagem"));
            m_stack->setCurrentWidget(m_emptyPage);
        }
    }

    // The footer or the visible page may just have changed without a scroll event to report it.
    _updateFooterTimer();
}

void MessageList::_tap(int row)
{
    const MessageSummary *summary = m_model->summaryAt(row);
    MailboxCubit *cubit = m_scope.mailbox;
    if (!summary || !cubit)
        return;
    // While messages are being selected, a tap checks or unchecks the row instead of opening it.
    if (cubit->state().selecting()) {
        cubit->toggleChecked(summary->uid);
        return;
    }
    // A listener may cause a change that replaces the model's rows while the signal is still
    // running, so it gets a copy and not the model's own summary.
    const MessageSummary copy = *summary;
    emit openMessage(copy);
}

// Searches the messages one by one and leaves the footer out, as messageCount does not include it.
// Gives -1 when the uid is no longer listed.
int MessageList::_rowOf(qint64 uid) const
{
    for (int row = 0; row < m_model->messageCount(); ++row) {
        const MessageSummary *summary = m_model->summaryAt(row);
        if (summary && summary->uid == uid)
            return row;
    }
    return -1;
}

void MessageList::_toggle(int row)
{
    const MessageSummary *summary = m_model->summaryAt(row);
    if (summary && m_scope.mailbox)
        m_scope.mailbox->toggleChecked(summary->uid);
}

void MessageList::_act(int row, MailAction action)
{
    const MessageSummary *summary = m_model->summaryAt(row);
    if (!summary || !m_scope.mailbox)
        return;
    // The explicit uid limits the action to this row; without it runAction would work on the
    // checked messages.
    detach(runAction(this, m_scope, action, std::nullopt, QList<qint64>{summary->uid}), "MessageList row action");
}

void MessageList::_setCurrent(int row)
{
    // Keeps the current row among the messages, never on the footer.
    if (row < 0 || row >= m_model->messageCount())
        return;
    const QModelIndex index = m_model->index(row);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

void MessageList::_setHover(const QString &key, std::optional<QPoint> pointer)
{
    const QString before = m_delegate->hoveredKey();
    m_delegate->setHover(key, pointer);
    // Repaints the row left and the row entered. When both keys are the same the row is still
    // repainted, because the pointer may have moved from one control to another inside it. A key
    // without a row is skipped.
    for (const QString &changed : {before, key}) {
        const int row = m_model->rowOf(changed);
        if (row >= 0)
            m_view->viewport()->update(m_view->visualRect(m_model->index(row)));
    }
}

void MessageList::_checkLoadMore()
{
    MailboxCubit *cubit = m_scope.mailbox;
    if (m_paged || !cubit || m_stack->currentWidget() != m_view)
        return;
    const QScrollBar *bar = m_view->verticalScrollBar();
    // Scrolling is per pixel, so this is the distance left below the view: a maximum of 5000 and a
    // value of 4900 leave 100 pixels, to be compared with loadAhead.
    if (bar->maximum() - bar->value() >= loadAhead)
        return;
    const MailboxState &state = cubit->state();
    // The scroll bar reports each step, so this check keeps a load already under way from being
    // asked for again.
    if (state.loading || !state.hasMore)
        return;
    detach(cubit->loadMore(), "MessageList loadMore");
}

void MessageList::_pulled(int delta)
{
    // Travel adds up only over an unbroken upward movement. Notches of 120 give 120, 240 and then
    // 360, which refreshes; after two notches and a wait of 700 ms the count is back to 0 and the
    // next notch makes it 120.
    if (!m_lastPull.isValid() || m_lastPull.elapsed() > kPullPauseMs || delta <= 0)
        m_pull = 0;
    m_lastPull.restart();
    if (delta <= 0 || m_refreshing)
        return;
    // Only travel made at the very top counts. The filter sees the wheel before the view scrolls,
    // so the notch that brings the list to the top is not part of the pull.
    if (m_view->verticalScrollBar()->value() > m_view->verticalScrollBar()->minimum())
        return;
    m_pull += delta;
    if (m_pull >= kPullDistance) {
        m_pull = 0;
        detach(_refresh(), "MessageList pull to refresh");
    }
}

QCoro::Task<void> MessageList::_refresh()
{
    // The list or the cubit may be destroyed while the refresh is awaited. No member may be
    // touched after the co_await until self has been tested.
    QPointer<MessageList> self(this);
    QPointer<MailboxCubit> cubit = m_scope.mailbox;
    if (!cubit)
        co_return;
    // Makes _pulled ignore further travel until this refresh ends.
    m_refreshing = true;
    m_pullSpinner->move((width() - m_pullSpinner->width()) / 2, 12);
    m_pullSpinner->show();
    // The spinner is not a page of the stack but floats over the one shown.
    m_pullSpinner->raise();
    co_await cubit->refresh();
    if (!self)
        co_return;
    m_refreshing = false;
    m_pullSpinner->hide();
}

bool MessageList::_footerOnScreen() const
{
    if (!m_model->hasFooter() || m_stack->currentWidget() != m_view || !m_view->isVisible())
        return false;
    // The footer is the last row of the model. visualRect uses viewport coordinates, so a footer
    // scrolled out of view does not meet the viewport's rectangle.
    return m_view->visualRect(m_model->index(m_model->rowCount() - 1)).intersects(m_view->viewport()->rect());
}

void MessageList::_updateFooterTimer()
{
    // A list with more pages always has the footer; a timer running while it is scrolled away
    // or the window is hidden would wake the program 30 times a second for nothing.
    if (!_footerOnScreen())
        m_footerTimer->stop();
    else if (!m_footerTimer->isActive())
        m_footerTimer->start();
}

// Each tick repaints the footer's row alone, which advances its animation. The test is repeated
// because the footer can leave the screen without a scroll.
void MessageList::_tickFooter()
{
    if (!_footerOnScreen()) {
        m_footerTimer->stop();
        return;
    }
    m_view->viewport()->update(m_view->visualRect(m_model->index(m_model->rowCount() - 1)));
}

void MessageList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // hideEvent stopped the timer, and no scroll or state change need follow to start it again.
    _updateFooterTimer();
}

void MessageList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_footerTimer->stop();
}

void MessageList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pullSpinner->move((width() - m_pullSpinner->width()) / 2, 12);
    // A taller list can uncover the footer without any change of the scroll value.
    _updateFooterTimer();
}

bool MessageList::eventFilter(QObject *watched, QEvent *event)
{
    // True from a handler consumes the event, so the list view never sees it; false lets the view
    // do its usual work as well.
    if (watched == m_view->viewport())
        return _viewportEvent(event) || QWidget::eventFilter(watched, event);
    if (watched == m_view && event->type() == QEvent::KeyPress)
        return _keyEvent(static_cast<QKeyEvent *>(event)) || QWidget::eventFilter(watched, event);
    return QWidget::eventFilter(watched, event);
}

bool MessageList::_keyEvent(QKeyEvent *event)
{
    const int current = m_view->currentIndex().row();
    const int last = m_model->messageCount() - 1;
    switch (event->key()) {
    case Qt::Key_Down:
        // Without a current row either arrow starts at row 0. At the ends the row stays put: with
        // five messages, Down on row 4 gives min(5, 4), again 4. The key is consumed even when the
        // list is empty.
        if (last >= 0)
            _setCurrent(current < 0 ? 0 : std::min(current + 1, last));
        return true;
    case Qt::Key_Up:
        if (last >= 0)
            _setCurrent(current < 0 ? 0 : std::max(current - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        _tap(current);
        return true;
    case Qt::Key_Space:
        _toggle(current);
        return true;
    default:
        return false;
    }
}

bool MessageList::_viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize: {
        // The row form follows the width; rows all have one height, so a new form needs a new layout.
        const bool wide = MessageTileDelegate::isWide(m_view->viewport()->width());
        if (wide != m_wide) {
            m_wide = wide;
            m_view->doItemsLayout();
        }
        // Passed on, because the view still has to adjust its own scroll bars and layout.
        return false;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(at);
        const MessageSummary *row = m_model->summaryAt(index.row());
        _setHover(row ? index.data(MessageListModel::KeyRole).toString() : QString(), at);
        // Leaving the pressed message cancels only the long press. m_pressUid stays, so coming
        // back before the release still counts as a click.
        if (m_pressUid && (!row || row->uid != *m_pressUid))
            m_longPress->stop();
        const MessageTileDelegate::Hit hit =
            row ? m_delegate->hitTest(m_view->visualRect(index), index, at) : MessageTileDelegate::Hit{};
        m_view->viewport()->setCursor(row ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (hit.control == MessageTileDelegate::Control::body || hit.control == MessageTileDelegate::Control::none)
            Tooltip::hideFor(m_view->viewport());
        // With a button held the move is consumed, which keeps the view's own drag handling from
        // starting.
        return mouse->buttons() != Qt::NoButton;
    }
    case QEvent::Leave:
        _setHover(QString(), std::nullopt);
        Tooltip::hideFor(m_view->viewport());
        return false;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_view->setFocus(Qt::MouseFocusReason);
        Tooltip::hideFor(m_view->viewport());
        if (mouse->button() != Qt::LeftButton)
            return true;
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(at);
        const MessageSummary *pressed = m_model->summaryAt(index.row());
        m_pressUid = pressed ? std::optional<qint64>(pressed->uid) : std::nullopt;
        // Cleared at each press; otherwise the release of this click would be ignored because of
        // an earlier long press.
        m_longPressed = false;
        if (!m_pressUid)
            return true;
        // Kept for the release, which must land on the same control.
        m_pressHit = m_delegate->hitTest(m_view->visualRect(index), index, at);
        m_view->setCurrentIndex(index);
        // The long press exists only in the narrow row form.
        if (!MessageTileDelegate::isWide(m_view->viewport()->width()))
            m_longPress->start();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Stopped before anything else, so a short press cannot toggle the row after the button is
        // up.
        m_longPress->stop();
        // Copied and then cleared, so that no press stays pending whichever way this case returns.
        const std::optional<qint64> pressedUid = m_pressUid;
        m_pressUid.reset();
        // After a long press the message has already been toggled, and a tap here would act on it
        // a second time.
        if (mouse->button() != Qt::LeftButton || !pressedUid || m_longPressed)
            return true;
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(at);
        // Released on the message pressed, wherever a live change has moved it meanwhile.
        const MessageSummary *released = m_model->summaryAt(index.row());
        if (!released || released->uid != *pressedUid)
            return true;
        const int pressed = index.row();
        const MessageTileDelegate::Hit hit = m_delegate->hitTest(m_view->visualRect(index), index, at);
        // Both parts are compared because neighbouring actions share one control kind: pressing
        // one action and releasing on another has the same control but a different action, and
        // does nothing.
        if (hit.control != m_pressHit.control || hit.action != m_pressHit.action)
            return true;
        const MessageSummary *row = m_model->summaryAt(pressed);
        switch (hit.control) {
        case MessageTileDelegate::Control::check:
            _toggle(pressed);
            break;
        case MessageTileDelegate::Control::star:
            // The flag is read at the release, so the star reverses the state the message has now.
            _act(pressed, row && row->flagged ? MailAction::unflag : MailAction::flag);
            break;
        case MessageTileDelegate::Control::action:
            _act(pressed, hit.action);
            break;
        case MessageTileDelegate::Control::body:
            _tap(pressed);
            break;
        case MessageTileDelegate::Control::none:
            break;
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a quick pair arrives as this event and sets no m_pressUid, so the
        // release after it does nothing. A double click therefore opens a message once.
        return true;
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            Tooltip::hideFor(m_view->viewport());
            return true;
        }
        // Shown under the painted control rather than under the whole list.
        Tooltip::showFor(m_view->viewport(), text);
        const QModelIndex index = m_view->indexAt(help->pos());
        const MessageTileDelegate::Hit hit = m_delegate->hitTest(m_view->visualRect(index), index, help->pos());
        const QRect control = m_delegate->controlRect(m_view->visualRect(index), index, hit.control, hit.action);
        // Centred below the control with a small gap: a control centred at x 300 and a tip 80 wide
        // put the tip's left edge at 260. The tip's width is known only once it is shown, hence
        // the move afterwards.
        if (Tooltip *tip = Tooltip::current())
            tip->move(m_view->viewport()->mapToGlobal(
                QPoint(control.center().x() - tip->width() / 2, control.bottom() + 4)));
        return true;
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // The pull only watches the wheel; the event goes on to the view, which scrolls as usual.
        _pulled(wheel->angleDelta().y());
        return false;
    }
    default:
        return false;
    }
}

} // namespace ostrel
