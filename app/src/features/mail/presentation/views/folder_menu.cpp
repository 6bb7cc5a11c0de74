/*
 * Builds the column of folders and actions, replacing all its rows when something they show has
 * changed. Cubit changes and resizes arrive in _onStateChanged(), which gathers the displayed
 * values in a Shown snapshot and calls _render() if it differs from the last one. The pin state
 * goes through _followPin(), which sets or animates the fixed width; the resizes this causes
 * decide when labels fit. _act() runs what a clicked row asks for, in a drawer after requesting
 * that it close.
 */
#include "features/mail/presentation/views/folder_menu.h"

#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/divider.h"
#include "core/views/icon_button.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/space_switcher.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/views/folder_menu_item.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

// `other` has no icon of its own and leaves the switch for the plain folder. There is no default
// case, so a compiler that warns about unhandled enum values can point out a role added later.
IconKind folderIcon(FolderRole role)
{
    switch (role) {
    case FolderRole::inbox: return IconKind::inbox;
    case FolderRole::sent: return IconKind::send;
    case FolderRole::drafts: return IconKind::drafts;
    case FolderRole::junk: return IconKind::report;
    case FolderRole::trash: return IconKind::delete_;
    case FolderRole::archive: return IconKind::archive;
    case FolderRole::flagged: return IconKind::starBorder;
    case FolderRole::all: return IconKind::allInbox;
    case FolderRole::important: return IconKind::labelImportant;
    case FolderRole::other: break;
    }
    return IconKind::folder;
}

FolderMenu::FolderMenu(const MailboxScope &scope, bool inDrawer, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_inDrawer(inDrawer)
    , m_scroll(new QScrollArea(this))
{
    setObjectName(inDrawer ? QStringLiteral("folder-menu-drawer") : QStringLiteral("folder-menu"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Only a frame for the entries: the entries themselves are the tab stops.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Stretches m_rows to the viewport, so the rows follow the menu's width and the stretch at
    // their end has height to fill.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor m_rows fills its background, which lets the surface colour from
    // paintEvent() show through.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    if (scope.accounts) {
        // Built once and kept: it follows the accounts state itself and only needs the labels.
        m_switcher = new SpaceSwitcher(*scope.accounts, false, this);
        connect(m_switcher, &SpaceSwitcher::aboutToAct, this, [this] {
            if (m_inDrawer)
                emit closeDrawerRequested();
        });
        connect(scope.accounts, &CubitBase::changed, this, &FolderMenu::_onStateChanged);
    }
    // The mailbox may be null: the menu then has no folder rows but keeps its other entries.
    if (scope.mailbox)
        connect(scope.mailbox, &CubitBase::changed, this, &FolderMenu::_onStateChanged);
    if (scope.app.inboxTabs)
        connect(scope.app.inboxTabs, &CubitBase::changed, this, &FolderMenu::_onStateChanged);
    // m_width stays null in a drawer or without a menu cubit; _followPin() checks for that before
    // animating.
    if (scope.app.menu && !inDrawer) {
        m_width = new QVariantAnimation(this);
        m_width->setDuration(180);
        m_width->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_width, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { setFixedWidth(value.toInt()); });
        connect(scope.app.menu, &CubitBase::changed, this, [this] { _followPin(true); });
    }
    _followPin(false);
    // _followPin() returns early in a drawer, so the first rows need this call. Where it has
    // already rendered them, the snapshot is equal and nothing is built twice.
    _onStateChanged();
}

// A drawer, or a menu without a cubit to pin it, counts as expanded.
bool FolderMenu::isExpanded() const
{
    if (m_inDrawer || !m_scope.app.menu)
        return true;
    return m_scope.app.menu->state();
}

// An open folder that is not a main one counts as a reason to show the rest, whatever m_showMore
// says, so in a labelled menu its row is not folded away.
bool FolderMenu::moreShown() const
{
    if (m_showMore)
        return true;
    const std::optional<Folder> current = m_scope.mailbox ? m_scope.mailbox->state().current : std::nullopt;
    return current && !isMain(current->role);
}

bool FolderMenu::_hasAccount() const
{
    return m_scope.accounts && m_scope.accounts->state().account.has_value();
}

void FolderMenu::_followPin(bool animated)
{
    if (m_inDrawer)
        return;
    // m_pinned holds the state last applied, so a change signal that brings the same value does
    // not restart the animation.
    const bool expanded = isExpanded();
    if (m_pinned == expanded)
        return;
    m_pinned = expanded;
    const int target = expanded ? expandedWidth : collapsedWidth;
    if (!animated || !m_width) {
        setFixedWidth(target);
    } else {
        m_width->stop();
        // Starting from the current width lets a toggle in mid-animation turn back from where the
        // menu is instead of jumping to the other end.
        m_width->setStartValue(width());
        m_width->setEndValue(target);
        m_width->start();
    }
    // Collapsing drops the labels at once; expanding shows them once there is room.
    _onStateChanged();
}

void FolderMenu::resizeEvent(QResizeEvent *event)
{
    // Each step of the width animation comes through here. While expanding, the label state flips
    // as the width reaches labelWidth, so the steps before and after it do not rebuild the rows on
    // that account.
    QWidget::resizeEvent(event);
    _onStateChanged();
}

void FolderMenu::_onStateChanged()
{
    // Must be set before _render(), which reads it for margins, row contents and the choice of
    // compose button.
    m_labelled = isExpanded() && (m_inDrawer || width() >= labelWidth);
    const MailboxState *state = m_scope.mailbox ? &m_scope.mailbox->state() : nullptr;
    // Whatever _render() takes from the cubits has to be reflected in this snapshot; a value left
    // out could change and leave old rows on screen.
    Shown shown;
    if (state) {
        shown.folders = state->folders;
        if (state->current)
            shown.open = state->current->name;
    }
    shown.labelled = m_labelled;
    shown.moreShown = moreShown();
    shown.tabsOff = m_scope.app.inboxTabs && !m_scope.app.inboxTabs->state();
    shown.account = _hasAccount();
    // Most changes of the mailbox (rows, pages, checks) leave the menu as it is.
    if (m_shown == shown)
        return;
    // Stored before rendering, so a nested call with the same state, such as from a resize during
    // the rebuild, returns above.
    m_shown = shown;
    _render();
}

void FolderMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

// The request to close goes out before the action runs, so it precedes any signal the action
// emits. Logout passes false and leaves the drawer as it is.
void FolderMenu::_act(const std::function<void()> &action, bool closesDrawer)
{
    if (m_inDrawer && closesDrawer)
        emit closeDrawerRequested();
    action();
}

// The id is the object name, the key in m_wasSelected and the name by which _render() restores
// focus, so it must be unique among the rows and stay the same across rebuilds. The caller
// connects the returned item's click.
FolderMenuItem *FolderMenu::_addItem(QVBoxLayout *rows, const QString &id, IconKind icon, const QString &label,
                                     qint64 count, bool selected)
{
    auto *item = new FolderMenuItem(icon, label, count, selected, m_labelled, m_rows);
    item->setObjectName(id);
    // Each rebuild makes new widgets, so the earlier selection has to come from m_wasSelected,
    // read before it is overwritten. Going from folder A to B, A's new row is given true and B's
    // false; an id seen for the first time is given its present state and has no change to
    // animate.
    item->animateFrom(m_wasSelected.value(id, selected));
    m_wasSelected.insert(id, selected);
    auto *box = new QHBoxLayout;
    const int side = m_labelled ? 8 : 12;
    box->setContentsMargins(side, 1, side, 1);
    box->addWidget(item);
    rows->addLayout(box);
    return item;
}

void FolderMenu::_toggleMore()
{
    if (m_labelled) {
        // Inverts what is on show, not m_showMore: when the list is open just because of the
        // current folder, the click leaves m_showMore false.
        m_showMore = !moreShown();
        _onStateChanged();
        return;
    }
    // Collapsed: pin the menu open and show the rest once it has room.
    m_showMore = true;
    // m_labelled can still be false while the menu is expanding; without the isExpanded() check a
    // click at that moment would collapse it again. m_showMore is set first, so a rebuild started
    // by the toggle already sees it.
    if (m_scope.app.menu && !isExpanded())
        m_scope.app.menu->toggle();
    _onStateChanged();
}

void FolderMenu::_render()
{
    QWidget *focused = QApplication::focusWidget();
    // The focused row is about to be replaced, so its object name is kept to find its successor.
    // Focus outside the rows gives an empty name and is left alone.
    const QString focusedName = m_rows && focused && m_rows->isAncestorOf(focused) ? focused->objectName() : QString();
    if (m_rows) {
        // The clicked row may be the one whose signal brought us here: it goes afterwards.
        if (m_switcher && m_switcher->parentWidget() == m_rows)
            m_switcher->setParent(this);
        // The old rows live on until the event loop deletes them, so they are hidden now. The
        // switcher was moved out above because it would be deleted along with its parent.
        m_rows->hide();
        m_rows->deleteLater();
    }
    // Assigned before any row is added, since _addItem() uses m_rows as the parent. It has no
    // parent itself until setWidget() hands it to the scroll area.
    m_rows = new QWidget;
    m_rows->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);

    const MailboxState state = m_scope.mailbox ? m_scope.mailbox->state() : MailboxState{};
    // An empty optional equals no folder name, so with nothing open no row is selected.
    const std::optional<QString> open = state.current ? std::optional<QString>(state.current->name) : std::nullopt;

    if (m_switcher) {
        m_switcher->setLabelled(m_labelled);
        m_switcher->setParent(m_rows);
        rows->addWidget(m_switcher);
        // Changing a widget's parent hides it, so visibility has to be set after the move on each
        // rebuild.
        m_switcher->setVisible(_hasAccount());
    }

    // Compose.
    auto *composeBox = new QHBoxLayout;
    composeBox->setContentsMargins(m_labelled ? 8 : 12, 4, 8, 12);
    QAbstractButton *compose;
    if (m_labelled) {
        auto *button = new Button(Button::Variant::tonal, QStringLiteral("Escrever"), m_rows);
        button->setLeadingIcon(IconKind::edit);
        compose = button;
    } else {
        auto *button = new IconButton(IconKind::edit, QStringLiteral("Escrever"), m_rows);
        button->setVariant(IconButton::Variant::tonal);
        compose = button;
    }
    // Both button variants share this name, so keyboard focus on compose survives a change between
    // labelled and collapsed.
    compose->setObjectName(QStringLiteral("compose"));
    compose->setAccessibleName(QStringLiteral("Escrever"));
    connect(compose, &QAbstractButton::clicked, this, [this] { _act([this] { emit composeRequested(); }); });
    composeBox->addWidget(compose);
    composeBox->addStretch(1);
    rows->addLayout(composeBox);

    auto addFolder = [&](const Folder &folder) {
        auto *item = _addItem(rows, QStringLiteral("folder-") + folder.name, folderIcon(folder.role), folder.label(),
                              folder.unseen, open == folder.name);
        // The folder is captured by value: the list it comes from is a local copy that is gone by
        // the time of the click.
        connect(item, &QAbstractButton::clicked, this, [this, folder] {
            _act([this, folder] {
                if (m_scope.mailbox)
                    detach(m_scope.mailbox->openFolder(folder), "MailboxCubit.openFolder");
            });
        });
    };
    bool anyMore = false;
    // Main folders are listed first, in the mailbox's order. The others are just noted here and,
    // if shown, follow the toggle in a second pass.
    for (const Folder &folder : state.folders) {
        if (isMain(folder.role))
            addFolder(folder);
        else
            anyMore = true;
    }
    const bool more = moreShown();
    if (anyMore) {
        // Without labels the other folders are not listed even if moreShown() is true, so the
        // toggle then still offers "Mais".
        const bool less = m_labelled && more;
        auto *toggle = _addItem(rows, QStringLiteral("folders-more"), less ? IconKind::expandLess : IconKind::expandMore,
                                less ? QStringLiteral("Menos") : QStringLiteral("Mais"), 0, false);
        connect(toggle, &QAbstractButton::clicked, this, &FolderMenu::_toggleMore);
        if (more && m_labelled) {
            for (const Folder &folder : state.folders) {
                if (!isMain(folder.role))
                    addFolder(folder);
            }
        }
    }

    auto *dividerBox = new QHBoxLayout;
    dividerBox->setContentsMargins(m_labelled ? 16 : 12, 8, m_labelled ? 16 : 12, 8);
    dividerBox->addWidget(new Divider(Qt::Horizontal, m_rows));
    rows->addLayout(dividerBox);

    auto *contacts = _addItem(rows, QStringLiteral("menu-contacts"), IconKind::contacts, QStringLiteral("Contatos"), 0, false);
    connect(contacts, &QAbstractButton::clicked, this, [this] { _act([this] { emit contactsRequested(); }); });
    // Matches shown.tabsOff, so once the tabs are switched on the cubit's change rebuilds the menu
    // without this row.
    if (m_scope.app.inboxTabs && !m_scope.app.inboxTabs->state()) {
        auto *tabs = _addItem(rows, QStringLiteral("menu-enable-tabs"), IconKind::tab,
                              QStringLiteral("Ligar abas da Entrada"), 0, false);
        connect(tabs, &QAbstractButton::clicked, this, [this] {
            _act([this] {
                if (m_scope.app.inboxTabs)
                    m_scope.app.inboxTabs->set(true);
            });
        });
    }
    if (_hasAccount()) {
        auto *accounts = _addItem(rows, QStringLiteral("menu-accounts"), IconKind::manageAccounts,
                                  QStringLiteral("Contas e espaços"), 0, false);
        connect(accounts, &QAbstractButton::clicked, this, [this] { _act([this] { emit accountsRequested(); }); });
    }
    auto *logout = _addItem(rows, QStringLiteral("menu-logout"), IconKind::logout, QStringLiteral("Sair"), 0, false);
    connect(logout, &QAbstractButton::clicked, this, [this] {
        _act([this] {
            if (m_scope.app.auth)
                detach(m_scope.app.auth->logout(), "AuthCubit.logout");
        }, false);
    });
    rows->addStretch(1);

    // The old rows are already scheduled for deletion; setWidget would delete them at once.
    m_scroll->takeWidget();
    m_scroll->setWidget(m_rows);
    if (!focusedName.isEmpty()) {
        // A row that no longer exists, such as the tabs entry after its use, is not found, and
        // focus is not moved to another row here.
        if (auto *again = m_rows->findChild<QWidget *>(focusedName))
            again->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace ostrel
