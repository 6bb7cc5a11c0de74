/*
 * Builds the bar once, with every button it can ever need, and then only shows, hides and relabels
 * them. Clicks go to the mailbox cubit, directly or through runAction, and the cubit's changed
 * signal brings the result back into _sync, which derives the whole look of the bar from the
 * cubit's state and m_paged. Three modes come out of that: messages checked, search, and plain
 * list. The widgets hold no state of their own that the rest of the code relies on.
 */
#include "features/mail/presentation/views/list_toolbar.h"

#include "core/async/detach.h"
#include "core/format.h"
#include "core/theme/theme.h"
#include "core/views/check_box.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/mail_action_rules.h"
#include "features/mail/presentation/views/mail_actions.h"
#include "features/mail/presentation/views/move_to_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

namespace ostrel {

ListToolbar::ListToolbar(const MailboxScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("list-toolbar"));
    setAccessibleName(QStringLiteral("Ações da lista"));
    setFixedHeight(barHeight);
    auto *row = new QHBoxLayout(this);
    // The bottom pixel is left free for the divider drawn in paintEvent.
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(0);

    m_checkAll = new CheckBox(QString(), this);
    m_checkAll->setObjectName(QStringLiteral("check-all"));
    m_checkAll->setAccessibleName(QStringLiteral("Marcar todas"));
    m_checkAll->setAccessibleDescription(QStringLiteral("check-all"));
    connect(m_checkAll, &QAbstractButton::clicked, this, &ListToolbar::_checkAllClicked);
    row->addWidget(m_checkAll);

    m_count = new Label(QString(), TextStyle::titleSmall, Label::Tone::onSurface, this);
    m_count->setObjectName(QStringLiteral("checked-count"));
    row->addWidget(m_count);
    row->addSpacing(8);

    for (MailAction action : {MailAction::archive, MailAction::trash, MailAction::spam, MailAction::read,
                              MailAction::unread, MailAction::flag, MailAction::unflag})
        row->addWidget(_actionButton(action));
    // Moving needs a target folder, so it has its own button instead of an entry in m_actions, and
    // passes the chosen folder on to runAction.
    m_move = new MoveToButton(m_scope, this);
    connect(m_move, &MoveToButton::moveChosen, this, [this](const Folder &folder) {
        detach(runAction(this, m_scope, MailAction::move, folder), "ListToolbar move");
    });
    row->addWidget(m_move);

    m_refresh = new IconButton(IconKind::refresh, QStringLiteral("Atualizar"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_scope.mailbox)
            detach(m_scope.mailbox->refresh(), "ListToolbar refresh");
    });
    row->addWidget(m_refresh);

    m_clearSearch = new IconButton(IconKind::close, QStringLiteral("Fechar busca"), this);
    m_clearSearch->setObjectName(QStringLiteral("clear-search"));
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] {
        if (m_scope.mailbox)
            detach(m_scope.mailbox->clearSearch(), "ListToolbar clearSearch");
    });
    row->addWidget(m_clearSearch);
    m_searchText = new Label(QString(), TextStyle::titleSmall, Label::Tone::onSurface, this);
    m_searchText->setObjectName(QStringLiteral("search-results-title"));
    // The width hint is ignored because the label's text is itself cut to the label's width. If
    // the hint counted, each elision would change the layout that it was computed from. The event
    // filter re-elides on every resize.
    m_searchText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_searchText->installEventFilter(this);
    row->addWidget(m_searchText, 1);

    // Keeps the range and the page buttons at the right edge while the search title is hidden.
    row->addStretch();

    m_range = new Label(QString(), TextStyle::bodySmall, Label::Tone::onSurfaceVariant, this);
    m_range->setObjectName(QStringLiteral("page-range"));
    row->addWidget(m_range);
    row->addSpacing(4);
    m_prev = new IconButton(IconKind::chevronLeft, QStringLiteral("Mais recentes"), this);
    m_prev->setObjectName(QStringLiteral("prev-page"));
    connect(m_prev, &QAbstractButton::clicked, this, [this] {
        if (m_scope.mailbox)
            m_scope.mailbox->prevPage();
    });
    row->addWidget(m_prev);
    m_next = new IconButton(IconKind::chevronRight, QStringLiteral("Mais antigas"), this);
    m_next->setObjectName(QStringLiteral("next-page"));
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        if (m_scope.mailbox)
            detach(m_scope.mailbox->nextPage(), "ListToolbar nextPage");
    });
    row->addWidget(m_next);

    m_results = new Label(QString(), TextStyle::bodySmall, Label::Tone::onSurfaceVariant, this);
    m_results->setObjectName(QStringLiteral("result-count"));
    row->addWidget(m_results);

    // Without a cubit there is nothing to follow, and the _sync below hides the bar. That call
    // must stay last, since it touches all the widgets created above.
    if (m_scope.mailbox)
        connect(m_scope.mailbox, &CubitBase::changed, this, &ListToolbar::_sync);
    _sync();
}

IconButton *ListToolbar::_actionButton(MailAction action)
{
    IconStyle style = IconStyle::outlined;
    // actionIcon returns the kind and writes the style through the pointer. The style is applied
    // in a second step, as the button is constructed with the kind alone.
    const IconKind kind = actionIcon(action, &style);
    auto *button = new IconButton(kind, label(action), this);
    button->setIconKind(kind, style);
    button->setObjectName(QStringLiteral("action-") + wire(action));
    button->setAccessibleDescription(button->objectName());
    connect(button, &QAbstractButton::clicked, this, [this, action] { _run(action); });
    // _sync walks this map to set visibility and looks up the trash button in it without a null
    // check, so trash has to be registered before the first _sync.
    m_actions.insert(action, button);
    return button;
}

void ListToolbar::setPaged(bool paged)
{
    if (paged == m_paged)
        return;
    m_paged = paged;
    _sync();
}

// A click handler cannot await, so the task is handed to detach with a label. No uids are passed,
// which makes the action count the checked messages.
void ListToolbar::_run(MailAction action)
{
    detach(runAction(this, m_scope, action), "ListToolbar action");
}

void ListToolbar::_checkAllClicked()
{
    MailboxCubit *cubit = m_scope.mailbox;
    if (!cubit)
        return;
    const MailboxState &state = cubit->state();
    // In paged mode the box speaks for the current page only, otherwise for the whole loaded list.
    const QList<MessageSummary> visible = m_paged ? state.pageMessages() : state.messages;
    bool any = false;
    for (const MessageSummary &row : visible)
        any = any || state.isChecked(row.uid);
    // One checked visible row is enough to turn the click into "clear", and that clears checks on
    // other pages too. Otherwise the visible rows are added to the existing checks: with 3 checked
    // on page 1 and none of the 20 on page 2, a click on page 2 leaves 23 checked.
    if (any) {
        cubit->setChecked({});
    } else {
        QList<qint64> uids = state.checked.values();
        for (const MessageSummary &row : visible) {
            if (!state.checked.contains(row.uid))
                uids.append(row.uid);
        }
        cubit->setChecked(uids);
    }
    // The box shows what the holder holds, also when the click changed nothing.
    _sync();
}

// Recomputes everything from the current state, so it can be called at any time and in any order
// with other changes. It hides the bar when there is no cubit, or when an unpaged list has neither
// a search nor checked messages.
void ListToolbar::_sync()
{
    const MailboxCubit *cubit = m_scope.mailbox;
    if (!cubit) {
        hide();
        return;
    }
    const MailboxState &state = cubit->state();
    const bool selecting = state.selecting();
    const bool search = state.query.has_value();
    if (!search && !m_paged && !selecting) {
        hide();
        return;
    }

    // The checkbox and the read and flag pairs look at checked rows among the visible ones, while
    // the number next to the box comes from checkedCount().
    const QList<MessageSummary> visible = m_paged ? state.pageMessages() : state.messages;
    int checkedVisible = 0;
    bool anyUnseen = false;
    bool anyUnflagged = false;
    for (const MessageSummary &row : visible) {
        if (!state.isChecked(row.uid))
            continue;
        ++checkedVisible;
        anyUnseen = anyUnseen || !row.seen;
        anyUnflagged = anyUnflagged || !row.flagged;
    }

    m_checkAll->setVisible(m_paged || selecting);
    // Zero is tested first, so an empty list shows an unchecked box although 0 also equals its
    // size.
    m_checkAll->setCheckState(checkedVisible == 0                 ? Qt::Unchecked
                              : checkedVisible == visible.size() ? Qt::Checked
                                                                 : Qt::PartiallyChecked);

    m_count->setVisible(selecting);
    m_count->setText(formatCount(state.checkedCount()));
    const QList<MailAction> removing = removeActionsFor(state.current);
    const bool inTrash = state.current && state.current->role == FolderRole::trash;
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        const MailAction action = it.key();
        bool shown = false;
        switch (action) {
        case MailAction::archive:
        case MailAction::trash:
        case MailAction::spam:
            shown = removing.contains(action);
            break;
        // Each pair shows exactly one button while selecting. If one of two checked rows is
        // unseen, "read" is offered; once both are seen, "unread" takes its place. Flagging works
        // the same way.
        case MailAction::read: shown = anyUnseen; break;
        case MailAction::unread: shown = !anyUnseen; break;
        case MailAction::flag: shown = anyUnflagged; break;
        case MailAction::unflag: shown = !anyUnflagged; break;
        // Never reached through m_actions, which has no move button; m_move is shown separately
        // below.
        case MailAction::move: break;
        }
        it.value()->setVisible(selecting && shown);
    }
    m_actions.value(MailAction::trash)
        ->setTooltipText(inTrash ? QStringLiteral("Excluir para sempre") : label(MailAction::trash));
    m_move->setVisible(selecting);

    m_refresh->setVisible(!selecting && !search);
    m_clearSearch->setVisible(!selecting && search);
    m_searchText->setVisible(!selecting && search);
    m_searchFull = search ? QStringLiteral("Resultados para “") + *state.query + QStringLiteral("”") : QString();
    m_searchText->setAccessibleName(m_searchFull);
    _elideSearch();

    // Rows are numbered from 1 across pages. If a page held 50, page 2 with 30 rows would read
    // 51–80. An empty first page gives first 1 and last 0, which fails the test below and hides
    // the range with both page buttons.
    const qint64 first = (state.viewPage - 1) * MailboxState::pageSize + 1;
    const qint64 last = (state.viewPage - 1) * MailboxState::pageSize + visible.size();
    const bool range = m_paged && last >= first && !selecting;
    m_range->setVisible(range);
    m_prev->setVisible(range);
    m_next->setVisible(range);
    if (range) {
        m_range->setText(QString::number(first) + QStringLiteral("–") + QString::number(last) + QStringLiteral(" de ")
                         + formatCount(state.listTotal()));
        m_range->setAccessibleName(m_range->text());
        m_prev->setEnabled(state.viewPage >= 2);
        // Next is also disabled during loading, so repeated clicks cannot ask for further pages
        // before the current one has arrived.
        m_next->setEnabled(state.hasNextPage() && !state.loading);
    }
    const bool results = !m_paged && search && state.total > 0;
    m_results->setVisible(results);
    if (results) {
        m_results->setText(formatCount(state.total) + QStringLiteral(" resultados"));
        m_results->setAccessibleName(m_results->text());
    }
    show();
}

void ListToolbar::_elideSearch()
{
    const QFontMetrics metrics(m_searchText->font());
    // Always cuts from m_searchFull, not from the label's present text, so the title grows back
    // when the bar widens.
    m_searchText->setText(metrics.elidedText(m_searchFull, Qt::ElideRight, std::max(0, m_searchText->width())));
}

bool ListToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchText && event->type() == QEvent::Resize)
        _elideSearch();
    // The resize is only observed here and still reaches the label.
    return QWidget::eventFilter(watched, event);
}

void ListToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::of(this).colors.outlineVariant);
}

} // namespace ostrel
