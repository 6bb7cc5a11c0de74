/*
 * Lays out a loaded mailbox for the width it has and keeps its panes in step with the mailbox
 * holder's state. A resize or a change of the reading-pane preference runs _relayout(), which
 * picks the layout; a change of the holder runs _follow(), which updates title, banner and tabs
 * bar; both end by syncing the open message. A click on a row writes the selection into the
 * holder, and the screen follows from there, except in the narrow layout, which pushes a page. The
 * search field, tabs bar, message view and drawer come and go, so they are held in guarded
 * pointers that are tested before use.
 */
#include "features/mail/presentation/pages/mailbox_view.h"

#include "core/async/detach.h"
#include "core/failure.h"
#include "core/theme/theme.h"
#include "core/views/chip.h"
#include "core/views/divider.h"
#include "core/views/drawer.h"
#include "core/views/extended_fab.h"
#include "core/views/navigator.h"
#include "core/views/theme_scope.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/compose/presentation/views/compose_window.h"
#include "features/contacts/presentation/pages/contacts_page.h"
#include "features/mail/domain/repositories/mail_repository.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/message_page.h"
#include "features/mail/presentation/pages/tabs_settings_page.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/empty_pane.h"
#include "features/mail/presentation/views/folder_menu.h"
#include "features/mail/presentation/views/list_toolbar.h"
#include "features/mail/presentation/views/mail_actions.h"
#include "features/mail/presentation/views/mail_search_field.h"
#include "features/mail/presentation/views/mailbox_title_bar.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_view.h"
#include "features/mail/presentation/views/password_banner.h"
#include "features/mail/presentation/views/select_all_banner.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Takes a widget off the screen now and deletes it once the event that led here is over.
void retire(QWidget *widget)
{
    // Null is accepted, so a guarded pointer whose widget is already gone can be passed as it is.
    if (!widget)
        return;
    widget->hide();
    // It leaves the layout at once because deleteLater() waits for the event loop, and a
    // replacement may be added to the same layout before then.
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->deleteLater();
}

} // namespace

// The narrow test comes first, so the preference has no say below 840. With the reading pane on,
// 839 gives narrow, 840 and 1099 give inPlace and 1100 gives beside; with it off, 1100 and above
// stay inPlace.
MailboxView::Layout MailboxView::layoutFor(int width, bool readingPaneOn)
{
    if (width < wideWidth)
        return Layout::narrow;
    return width >= extraWideWidth && readingPaneOn ? Layout::beside : Layout::inPlace;
}

// The permanent widgets are all built before the signals are connected and the first sync runs,
// because the sync methods use them without null tests. `scope.mailbox` must be set: it is
// dereferenced here and in nearly every method.
MailboxView::MailboxView(const MailboxScope &scope, QString mailbox, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_mailbox(std::move(mailbox))
{
    setObjectName(QStringLiteral("mailbox-view"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleBar = new MailboxTitleBar(m_scope, m_mailbox, this);
    column->addWidget(m_titleBar);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("mailbox-body"));
    // The body has no layout: its children lie over one another and _placeOverlays() sets their
    // geometry, so its resizes must be watched.
    m_body->installEventFilter(this);
    column->addWidget(m_body, 1);

    // Layer 1: the main row.
    m_mainRow = new QWidget(m_body);
    auto *row = new QHBoxLayout(m_mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sideMenu = new FolderMenu(m_scope, false, m_mainRow);
    row->addWidget(m_sideMenu);
    m_sideDivider = new Divider(Qt::Vertical, m_mainRow);
    row->addWidget(m_sideDivider);

    m_listPane = new QWidget(m_mainRow);
    m_listPane->setObjectName(QStringLiteral("list-pane"));
    auto *pane = new QVBoxLayout(m_listPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    // An empty place until the layout turns narrow; _syncSearchField() puts a field in it then.
    m_narrowSearchSlot = new QWidget(m_listPane);
    auto *searchRow = new QVBoxLayout(m_narrowSearchSlot);
    searchRow->setContentsMargins(12, 8, 12, 4);
    pane->addWidget(m_narrowSearchSlot);
    m_toolbar = new ListToolbar(m_scope, m_listPane);
    pane->addWidget(m_toolbar);
    m_selectAll = new SelectAllBanner(m_scope, m_listPane);
    pane->addWidget(m_selectAll);
    // Holds the tabs bar's place between the banner and the list, since the bar is created and
    // removed later, as the state asks for it.
    m_tabsSlot = new QWidget(m_listPane);
    auto *tabsRow = new QVBoxLayout(m_tabsSlot);
    tabsRow->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(m_tabsSlot);
    m_list = new MessageList(m_scope, m_listPane);
    pane->addWidget(m_list, 1);
    row->addWidget(m_listPane, 1);

    m_readingDivider = new Divider(Qt::Vertical, m_mainRow);
    row->addWidget(m_readingDivider);
    m_readingHost = new QWidget(m_mainRow);
    m_readingHost->setObjectName(QStringLiteral("reading-host"));
    auto *reading = new QVBoxLayout(m_readingHost);
    reading->setContentsMargins(0, 0, 0, 0);
    // The list and this host have the same stretch but do not split the row in half: beside fixes
    // the list at 440 and leaves the rest to the message, and the other layouts show one of the
    // two.
    row->addWidget(m_readingHost, 1);

    // Layer 2: the password banner; layer 3: the compose window, above everything.
    m_banner = new PasswordBanner(m_mailbox, m_body);
    // Hidden explicitly, or showing the body would show the banner with it. _follow() brings it up
    // when the state says the password has expired.
    m_banner->hide();
    m_fab = new ExtendedFab(IconKind::edit, QStringLiteral("Escrever"), m_body);
    m_fab->setObjectName(QStringLiteral("compose-fab"));
    m_fab->setToolTip(QStringLiteral("Escrever (Ctrl+N)"));
    m_composeWindow = new ComposeWindow(m_scope, m_body);

    connect(m_scope.mailbox, &CubitBase::changed, this, &MailboxView::_follow);
    if (m_scope.app.readingPane)
        connect(m_scope.app.readingPane, &CubitBase::changed, this, &MailboxView::_relayout);
    // Coming back from a pushed page changes the navigator's index but not the mailbox state, so
    // the rule about selections in the narrow layout needs this signal too.
    if (m_scope.navigator)
        connect(m_scope.navigator, &QStackedWidget::currentChanged, this, &MailboxView::_narrowSelectionRule);
    connect(m_titleBar, &MailboxTitleBar::drawerRequested, this, &MailboxView::_openDrawer);
    connect(m_titleBar, &MailboxTitleBar::manageRequested, this, &MailboxView::_pushAccounts);
    connect(m_sideMenu, &FolderMenu::composeRequested, this, &MailboxView::composeRequested);
    connect(m_sideMenu, &FolderMenu::contactsRequested, this, &MailboxView::_pushContacts);
    connect(m_sideMenu, &FolderMenu::accountsRequested, this, &MailboxView::_pushAccounts);
    connect(m_list, &MessageList::openMessage, this, &MailboxView::openMessage);
    connect(m_banner, &PasswordBanner::updateRequested, this, &MailboxView::updatePasswordRequested);
    connect(m_fab, &ExtendedFab::clicked, this, &MailboxView::composeRequested);

    _buildShortcuts();
    // The layout is settled before the state is followed: _follow() syncs the message pane by
    // m_layout, which holds just its default until this call.
    _relayout();
    _follow();
}

// The child widgets are deleted by the base class, after this class's members are gone. A focus
// change at that moment would send _updateShortcuts() into a destroyed m_shortcuts.
MailboxView::~MailboxView()
{
    // Children that go after this body (a focused field among them) move the focus: the
    // shortcuts must not be looked at then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void MailboxView::_buildShortcuts()
{
    // Window shortcuts that step aside while the focus is somewhere that uses the keys itself.
    // Disabled then rather than ignored: a disabled shortcut leaves the key to the focused widget
    // (a chip's own Delete, "/" typed into a form inside a message).
    auto add = [this](const QKeySequence &keys, std::function<void()> run) {
        auto *shortcut = new QShortcut(keys, this);
        // The window's, not the focused widget's: they work after a click on nothing in particular,
        // and not while a page covers the mailbox (it is hidden then).
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, run = std::move(run)] {
            // The enabled flag is as old as the last focus change, so the rule is asked again when
            // the key arrives.
            if (!_stepAside())
                run();
        });
        m_shortcuts.append(shortcut);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { emit composeRequested(); });
    // Looks the field up at the time of the key, because _syncSearchField() replaces it when the
    // window crosses between narrow and wide.
    auto focusSearch = [this] {
        if (m_search)
            m_search->focusSearch();
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_F), focusSearch);
    add(QKeySequence(Qt::Key_Slash), focusSearch);
    add(QKeySequence(Qt::Key_Delete), [this] { _trashShortcut(); });
    connect(qApp, &QApplication::focusChanged, this, &MailboxView::_updateShortcuts);
    // Sets the starting state; without it the shortcuts would stay enabled until the first focus
    // change, whatever has the focus now.
    _updateShortcuts();
}

void MailboxView::_updateShortcuts()
{
    const bool enabled = !_stepAside();
    for (const QPointer<QShortcut> &shortcut : std::as_const(m_shortcuts)) {
        if (shortcut)
            shortcut->setEnabled(enabled);
    }
}

// The tests go from the most specific to the most general. Focus on a message row walks up to this
// view and gives false; focus inside an EmailFrame meets the frame first and gives true; focus on
// a widget beside this view reaches neither, and the last line gives true unless that widget
// contains this view.
bool MailboxView::_stepAside() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Without a focus in this window nothing here is using the keys, so the shortcuts stay on.
    if (!focus || focus->window() != window())
        return false;
    // Must come before the walk: the search field is itself inside this view, so the walk would
    // end at `this` and leave "/" to the shortcut instead of the text.
    if (_typing() || qobject_cast<const Chip *>(focus))
        return true;
    for (const QWidget *up = focus; up; up = up->parentWidget()) {
        if (qobject_cast<const EmailFrame *>(up))
            return true;
        if (up == this)
            return false;
    }
    // Outside this view: fine only on what holds it (the window after a click on nothing).
    return !focus->isAncestorOf(this);
}

// Goes by the widget's type, so a read-only editor counts as typing as well. A combo box is
// settled first and counts just when its text can be edited.
bool MailboxView::_typing() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (auto *combo = qobject_cast<const QComboBox *>(focus))
        return combo->isEditable();
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
           || qobject_cast<const QPlainTextEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus);
}

// Picks the target in order: checked messages, the open message, the current row. With message 7
// open beside the list and row 9 current, 7 goes to the trash. When messages are checked no uids
// are passed, and runAction() works from the scope alone.
void MailboxView::_trashShortcut()
{
    const MailboxState &state = m_scope.mailbox->state();
    if (!state.current)
        return;
    if (state.selecting()) {
        // The action goes on after this method returns, so it gets a guarded pointer, which turns
        // null if the view is destroyed meanwhile.
        detach(runAction(QPointer<QWidget>(this), m_scope, MailAction::trash), "runAction");
        return;
    }
    // The message open on screen first (beside the list too), else the list's current row.
    std::optional<MessageSummary> target = state.selectedUid ? state.selected() : std::nullopt;
    // In the inPlace layout an open message hides the list. The visibility test keeps the key from
    // trashing a row that nobody can see.
    if (!target && m_list->isVisible())
        target = m_list->currentRow();
    if (target) {
        detach(runAction(QPointer<QWidget>(this), m_scope, MailAction::trash, std::nullopt, QList<qint64>{target->uid}),
               "runAction");
    }
}

// Escape undoes one thing at a time: with a message open and others checked, the first press
// closes the message and the second clears the checks. In the narrow layout the message has a page
// of its own, so that step is skipped. Returning without the base call keeps the key from
// travelling on to the parent.
void MailboxView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !_typing()) {
        const MailboxState &state = m_scope.mailbox->state();
        if (state.selectedUid && m_layout != Layout::narrow) {
            m_scope.mailbox->clearSelection();
            // The focus may have been inside the message view, which goes away with the selection;
            // the list takes it so that the next keys have a useful target.
            m_list->setFocus(Qt::ShortcutFocusReason);
            return;
        }
        if (state.selecting()) {
            m_scope.mailbox->setChecked({});
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void MailboxView::paintEvent(QPaintEvent *)
{
    // The panes leave gaps (around the narrow search field, below short lists): the surface
    // shows there, never the host window's own palette.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void MailboxView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _relayout();
}

bool MailboxView::eventFilter(QObject *watched, QEvent *event)
{
    // The title bar shares the column with the body, so the body can change height while this view
    // keeps its size and _relayout() does not run.
    if (watched == m_body && event->type() == QEvent::Resize)
        _placeOverlays();
    return QWidget::eventFilter(watched, event);
}

// The order of the raise() calls is the stacking order: banner, floating button, compose window on
// top. The main row keeps the whole area, so the banner covers its top rather than pushing it
// down.
void MailboxView::_placeOverlays()
{
    const QRect area = m_body->rect();
    m_mainRow->setGeometry(area);
    // isVisibleTo() rather than isVisible(), which is false for every child until the window
    // itself is on screen.
    if (m_banner->isVisibleTo(m_body)) {
        // heightForWidth() gives -1 for a widget whose height does not depend on its width; the
        // size hint is used then.
        const int height = m_banner->heightForWidth(area.width()) > 0 ? m_banner->heightForWidth(area.width())
                                                                       : m_banner->sizeHint().height();
        m_banner->setGeometry(0, 0, area.width(), height);
        m_banner->raise();
    }
    const QSize fab = m_fab->sizeHint();
    // Keeps 16 pixels from the right and bottom edges: a 120 by 56 button in a 400 by 600 body
    // goes to x 264, y 528. It is placed even while hidden, so it is in position when the layout
    // turns narrow.
    m_fab->setGeometry(area.width() - fab.width() - 16, area.height() - fab.height() - 16, fab.width(), fab.height());
    m_fab->raise();
    if (m_composeWindow)
        m_composeWindow->raise();
}

// The block in the middle runs when the layout changes; the rest runs on each resize and relies on
// the called methods to do nothing when all is as it should be.
void MailboxView::_relayout()
{
    const bool readingPaneOn = m_scope.app.readingPane && m_scope.app.readingPane->state();
    const Layout next = layoutFor(width(), readingPaneOn);
    const bool wide = next != Layout::narrow;
    // Outside the block because its second argument can change on its own: with the reading pane
    // off, growing from 1000 to 1100 stays inPlace but crosses extraWideWidth.
    m_titleBar->setLayoutMode(wide, width() >= extraWideWidth);
    // m_layout starts as inPlace, so a first pass that also gives inPlace would look unchanged and
    // skip the setup; m_laidOut forces it through once.
    if (!m_laidOut || next != m_layout) {
        m_laidOut = true;
        m_layout = next;
        m_sideMenu->setVisible(wide);
        m_sideDivider->setVisible(wide);
        m_narrowSearchSlot->setVisible(!wide);
        m_fab->setVisible(!wide);
        m_toolbar->setPaged(wide);
        m_selectAll->setPaged(wide);
        m_list->setPaged(wide);
        // The side menu is back on screen in a wide layout, so a drawer with the same menu is
        // closed.
        if (wide && m_drawer)
            m_drawer->close();
        // Reads m_layout, so it must follow the assignment above.
        _syncSearchField();
    }
    _syncReading();
    _placeOverlays();
    _narrowSelectionRule();
}

void MailboxView::_syncSearchField()
{
    const bool wide = m_layout != Layout::narrow;
    // Compares wide with narrow, not layout with layout: moving between inPlace and beside keeps
    // the field and what is typed in it. The null test covers the first pass, when m_searchWide is
    // already true but no field exists.
    if (m_search && wide == m_searchWide)
        return;
    // Each place has its own field, which starts with the search in force.
    m_searchWide = wide;
    if (wide) {
        // Deleting the narrow field also takes it out of its slot's layout. On the first pass the
        // pointer is null and this does nothing.
        delete m_search.data();
        m_search = new MailSearchField(*m_scope.mailbox);
        m_search->setToolTip(QStringLiteral("Pesquisar e-mail (Ctrl+F ou /)"));
        m_titleBar->setSearchField(m_search);
    } else {
        m_titleBar->setSearchField(nullptr);
        m_search = new MailSearchField(*m_scope.mailbox, m_narrowSearchSlot);
        m_search->setToolTip(QStringLiteral("Pesquisar e-mail (Ctrl+F ou /)"));
        m_narrowSearchSlot->layout()->addWidget(m_search);
    }
}

// Runs on every change of the holder, however small, so the costly steps first compare the state
// with what is on screen and touch widgets just on a difference.
void MailboxView::_follow()
{
    const MailboxState &state = m_scope.mailbox->state();
    m_titleBar->setFolderLabel(state.current ? std::optional<QString>(state.current->label()) : std::nullopt);
    if (m_banner->isVisibleTo(m_body) != state.passwordExpired) {
        m_banner->setVisible(state.passwordExpired);
        // _placeOverlays() skips a hidden banner, so one that has just been shown has no proper
        // geometry until this call.
        _placeOverlays();
    }
    _syncTabsBar();
    _syncReading();
    _narrowSelectionRule();
}

void MailboxView::_syncTabsBar()
{
    const bool wanted = m_scope.mailbox->state().category.has_value();
    if (wanted && !m_tabs) {
        m_tabs = new CategoryTabs(m_scope, m_tabsSlot);
        connect(m_tabs, &CategoryTabs::customizeRequested, this, &MailboxView::_customizeTabs);
        m_tabsSlot->layout()->addWidget(m_tabs);
        // A child added to a parent that is already on screen starts hidden.
        m_tabs->show();
    } else if (!wanted && m_tabs) {
        // Later: the bar's own menu may be what turned the tabs off.
        retire(m_tabs.data());
        // The guarded pointer would clear itself at the deferred deletion; clearing it now lets a
        // bar that is wanted again before then be built anew.
        m_tabs = nullptr;
    }
}

// Describes what the pane should show as a key and rebuilds the pane when the key differs from the
// last one. A message counts as open when the state yields both its summary and its folder; a
// selected uid alone is not enough.
void MailboxView::_syncReading()
{
    const MailboxState &state = m_scope.mailbox->state();
    const std::optional<MessageSummary> selected = state.current ? state.selected() : std::nullopt;
    const std::optional<QString> folder = state.selectedFolder();
    const bool open = selected && folder;

    // For message 42 of INBOX the key is "beside:INBOX/42" or "read:INBOX/42"; beside without a
    // message gives "empty", and the remaining cases leave it empty, which hides the pane. The
    // prefix matters: the same message in another layout needs a new view, because its callbacks
    // differ.
    QString key;
    if (m_layout == Layout::beside)
        key = open ? QStringLiteral("beside:%1/%2").arg(*folder).arg(selected->uid) : QStringLiteral("empty");
    else if (m_layout == Layout::inPlace && open)
        key = QStringLiteral("read:%1/%2").arg(*folder).arg(selected->uid);

    m_listPane->setVisible(!(m_layout == Layout::inPlace && open));
    if (m_layout == Layout::beside)
        m_listPane->setFixedWidth(besideListWidth);
    else {
        // setFixedWidth() sets both limits to 440, so both have to be lifted when leaving the
        // beside layout.
        m_listPane->setMinimumWidth(0);
        m_listPane->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_readingDivider->setVisible(m_layout == Layout::beside);
    m_readingHost->setVisible(!key.isEmpty());

    // State changes that do not concern the open message end here, so its view is not rebuilt and
    // loaded again. A view destroyed by something else fails the m_reading test and is made anew.
    if (key == m_readingKey && (m_reading || key.isEmpty()))
        return;
    m_readingKey = key;
    // Later: the message view's own close button may be what ended the selection.
    retire(m_reading.data());
    m_reading = nullptr;
    if (key.isEmpty())
        return;
    QWidget *next = nullptr;
    // A key that is not empty without an open message means the beside layout, the one that shows
    // a placeholder.
    if (!open) {
        next = new EmptyPane(m_readingHost);
    } else {
        auto clear = [this] { m_scope.mailbox->clearSelection(); };
        const bool beside = m_layout == Layout::beside;
        // One of the two callbacks is filled, by layout: the first beside the list, the second in
        // place of it. Either one clears the selection, and the change of state then removes this
        // view through _syncReading().
        next = new MessageView(m_scope, *folder, selected->uid, beside ? std::function<void()>(clear) : std::function<void()>(),
                               beside ? std::function<void()>() : std::function<void()>(clear), m_readingHost);
        if (!beside)
            next->setObjectName(QStringLiteral("read:%1").arg(selected->uid));
    }
    m_readingHost->layout()->addWidget(next);
    next->show();
    m_reading = next;
}

// By value: callers may hand in a row of the state that select() replaces.
void MailboxView::openMessage(MessageSummary row)
{
    const MailboxState &state = m_scope.mailbox->state();
    if (!state.current)
        return;
    // A row may name its own folder, which wins over the one on screen. It is worked out before
    // select(), which can change what `state` refers to.
    const QString folder = row.folder.value_or(state.current->name);
    m_scope.mailbox->select(row);
    // In the wide layouts the selection is enough: the holder's change brings the message up
    // through _follow().
    if (m_layout != Layout::narrow)
        return;
    auto *page = new MessagePage(m_scope, folder, row);
    QPointer<MailboxView> self(this);
    // The selection ends with the page, whatever destroys it. Without a navigator _push() deletes
    // the page at once, and the selection is cleared within this same call.
    connect(page, &QObject::destroyed, this, [self] {
        if (self)
            self->m_scope.mailbox->clearSelection();
    });
    _push(page);
}

// The mailbox sits at index 0 of the navigator, so a higher index means that a page covers it.
// Without a navigator nothing can be pushed over it.
bool MailboxView::_isTopmost() const
{
    return !m_scope.navigator || m_scope.navigator->currentIndex() == 0;
}

// In the narrow layout a selection may stand just while a page covers the mailbox. Several callers
// can ask in one round of events; m_clearScheduled keeps it to one pending timer.
void MailboxView::_narrowSelectionRule()
{
    if (m_layout != Layout::narrow || !m_scope.mailbox->state().selectedUid || !_isTopmost() || m_clearScheduled)
        return;
    // After the frame: returning from the message page, or narrowing the window while a message
    // was open, leaves nothing selected.
    m_clearScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_clearScheduled = false;
        // Tested again because things may have moved on. When openMessage() selects a row, the
        // change can arrive here before the page is pushed; by the time the timer fires the page
        // is on top and the selection is kept.
        if (m_layout == Layout::narrow && _isTopmost() && m_scope.mailbox->state().selectedUid)
            m_scope.mailbox->clearSelection();
    });
}

void MailboxView::_openDrawer()
{
    // Built at the first opening and reused after that. Its menu is a second FolderMenu with the
    // side menu's connections, plus one that closes the drawer.
    if (!m_drawer) {
        m_drawer = new Drawer(this, 256);
        auto *menu = new FolderMenu(m_scope, true);
        menu->setObjectName(QStringLiteral("drawer-menu"));
        connect(menu, &FolderMenu::closeDrawerRequested, m_drawer, &Drawer::close);
        connect(menu, &FolderMenu::composeRequested, this, &MailboxView::composeRequested);
        connect(menu, &FolderMenu::contactsRequested, this, &MailboxView::_pushContacts);
        connect(menu, &FolderMenu::accountsRequested, this, &MailboxView::_pushAccounts);
        m_drawer->setContent(menu);
    }
    m_drawer->open();
}

// Takes over the page: it goes to the navigator or is deleted here. Callers connect to the page
// before this call and must not use it afterwards.
void MailboxView::_push(QWidget *page)
{
    if (!m_scope.navigator) {
        delete page;
        return;
    }
    m_scope.navigator->push(withThemeOf(this, page));
}

void MailboxView::_pushContacts()
{
    _push(new ContactsPage(m_scope));
}

void MailboxView::_pushAccounts()
{
    if (m_scope.accounts)
        _push(new AccountsPage(*m_scope.accounts, m_scope.app));
}

// The tabs are read again when the settings page is destroyed, whether or not anything was changed
// in it.
void MailboxView::_customizeTabs()
{
    auto *page = new TabsSettingsPage(m_scope, m_mailbox);
    QPointer<MailboxView> self(this);
    connect(page, &QObject::destroyed, this, [self] {
        if (!self)
            return;
        // The settings may have changed the tabs: read them again.
        auto reload = [](QPointer<MailboxView> view) -> QCoro::Task<void> {
            // Stays empty when the repository reports a Failure, and a plain refresh() then
            // replaces applyTabs(). The choice is made after the handler because C++ does not
            // allow co_await inside a catch block.
            std::optional<TabsConfig> config;
            try {
                config = co_await view->m_scope.repository->tabs();
            } catch (const Failure &) {
            }
            // The view may have been destroyed while the answer was on its way. Nothing of it is
            // used after the awaits below, so they need no further test.
            if (!view)
                co_return;
            if (config)
                co_await view->m_scope.mailbox->applyTabs(config->tabs);
            else
                co_await view->m_scope.mailbox->refresh();
        };
        // The view is passed as an argument, not captured: a coroutine copies its parameters into
        // its own frame, while captures live in the lambda object, which is gone once this handler
        // returns.
        detach(reload(self), "customize tabs");
    });
    _push(page);
}

} // namespace ostrel
