#pragma once

#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/message_summary.h"
#include "features/mail/presentation/pages/mailbox_scope.h"
#include "features/mail/presentation/views/message_tile_delegate.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QKeyEvent;
class QListView;
class QStackedLayout;
class QTimer;

namespace ostrel {

class Button;
class CircularProgress;
class Label;
class MessageListModel;

// The rows of the open list (folder, tab or search): a page of 50 in the wide layouts, every
// loaded row with infinite scroll in the narrow one; or the error with a retry, the spinner, or
// "Nenhuma mensagem". A click on a row opens it (toggles its check in check mode); the painted
// check box, avatar, star and hover actions act on that one message.
class MessageList : public QWidget
{
    Q_OBJECT
public:
    // Infinite scroll asks for the next page when less than this is left below the visible part.
    static constexpr int loadAhead = 1500;

    explicit MessageList(const MailboxScope &scope, QWidget *parent = nullptr);

    void setPaged(bool paged);
    [[nodiscard]] bool isPaged() const { return m_paged; }
    // The keyboard-current row, if any.
    [[nodiscard]] std::optional<MessageSummary> currentRow() const;
    [[nodiscard]] QListView *view() const { return m_view; }
    [[nodiscard]] MessageListModel *model() const { return m_model; }
    // Where a painted control of a row is, in the view's viewport coordinates (empty when the
    // row does not show it), so tests and assistive tools can reach it.
    [[nodiscard]] QRect controlRect(int row, MessageTileDelegate::Control control,
                                    MailAction action = MailAction::read) const;
    // The tooltip of the painted control at a viewport position, if it has one.
    [[nodiscard]] QString toolTipAt(const QPoint &position) const;
    // Whether a pull past the top started a refresh that is still running.
    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }

signals:
    void openMessage(const MessageSummary &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _sync();
    void _tap(int row);
    void _toggle(int row);
    [[nodiscard]] int _rowOf(qint64 uid) const;
    void _act(int row, MailAction action);
    void _setCurrent(int row);
    void _setHover(const QString &key, std::optional<QPoint> pointer);
    void _checkLoadMore();
    void _pulled(int delta);
    void _tickFooter();
    // The footer's spinner ticks only while it is on screen.
    [[nodiscard]] bool _footerOnScreen() const;
    void _updateFooterTimer();
    QCoro::Task<void> _refresh();
    [[nodiscard]] bool _viewportEvent(QEvent *event);
    [[nodiscard]] bool _keyEvent(QKeyEvent *event);

    MailboxScope m_scope;
    bool m_paged = false;
    qint64 m_shownPage = 0;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_errorPage = nullptr;
    Label *m_errorText = nullptr;
    Button *m_retry = nullptr;
    QWidget *m_emptyPage = nullptr;
    Label *m_emptyText = nullptr;
    QWidget *m_spinnerPage = nullptr;
    QListView *m_view = nullptr;
    MessageListModel *m_model = nullptr;
    MessageTileDelegate *m_delegate = nullptr;
    CircularProgress *m_pullSpinner = nullptr;
    QTimer *m_footerTimer = nullptr;
    QTimer *m_longPress = nullptr;

    // The row under the press, by UID: rows inserted or removed meanwhile must not move it.
    std::optional<qint64> m_pressUid;
    MessageTileDelegate::Hit m_pressHit;
    bool m_longPressed = false;
    bool m_wide = false;
    int m_pull = 0;
    QElapsedTimer m_lastPull;
    bool m_refreshing = false;
};

} // namespace ostrel
