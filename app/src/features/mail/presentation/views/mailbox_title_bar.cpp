/*
 * Lays out the mailbox's top bar and adapts it to two flags, wide and extra wide, given through
 * setLayoutMode. The menu and reading-pane cubits lead to _update, which sets visibility, icons
 * and tooltips; the accounts cubit leads to _rebuildSwitcher, which fills one slot with either the
 * account switcher or a plain address. A change of layout mode runs both. The search field comes
 * from outside and lives in a slot shown in wide layouts.
 */
#include "features/mail/presentation/views/mailbox_title_bar.h"

#include "core/theme/theme.h"
#include "core/views/elided_label.h"
#include "core/views/icon_button.h"
#include "core/views/icon_view.h"
#include "core/views/label.h"
#include "core/views/ostrel_symbol.h"
#include "core/views/tooltip.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/mailbox_switcher_button.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ostrel {

MailboxTitleBar::MailboxTitleBar(const MailboxScope &scope, QString mailbox, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_mailbox(std::move(mailbox))
{
    setObjectName(QStringLiteral("title-bar"));
    setFixedHeight(64);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 16, 0);
    m_layout->setSpacing(0);

    m_menu = new IconButton(IconKind::menu, QStringLiteral("Menu"), this);
    m_menu->setObjectName(QStringLiteral("menu-button"));
    connect(m_menu, &IconButton::clicked, this, [this] {
        // In a narrow window the menu is a drawer that the listener of drawerRequested opens; in a
        // wide one the click switches the menu cubit's state, and the bar follows through its
        // changed signal.
        if (!m_wide)
            emit drawerRequested();
        else if (m_scope.app.menu)
            m_scope.app.menu->toggle();
    });
    m_layout->addWidget(m_menu);
    m_layout->addSpacing(8);
    m_layout->addWidget(new IconView(IconKind::mail, 24, Label::Tone::primary, this));
    m_layout->addSpacing(10);
    m_title = new Label(QStringLiteral("Ostrel Mail"), TextStyle::titleLarge, Label::Tone::onSurface, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_layout->addWidget(m_title);
    m_folder = new ElidedLabel(QString(), TextStyle::titleMedium, Label::Tone::onSurfaceVariant, this);
    m_folder->setObjectName(QStringLiteral("title-folder"));
    m_layout->addSpacing(12);
    m_layout->addWidget(m_folder, 1);

    m_searchSlot = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(m_searchSlot);
    searchLayout->setContentsMargins(24, 0, 0, 0);
    // The field's preferred width of 680 plus the slot's left margin of 24, so the field itself
    // can reach its full 680.
    m_searchSlot->setMaximumWidth(680 + 24);
    // In a wide bar the folder label is hidden, so the slot shares spare width with the final
    // stretch at 100 to 1. It takes nearly all of it up to its maximum of 704, and the stretch
    // absorbs the rest.
    m_layout->addWidget(m_searchSlot, 100);
    m_layout->addStretch(1);

    m_readingPane = new IconButton(IconKind::verticalSplit, QString(), this);
    m_readingPane->setObjectName(QStringLiteral("reading-pane"));
    connect(m_readingPane, &IconButton::clicked, this, [this] {
        if (m_scope.app.readingPane)
            m_scope.app.readingPane->toggle();
    });
    m_layout->addWidget(m_readingPane);
    m_switcherSlot = new QWidget(this);
    auto *switcherLayout = new QHBoxLayout(m_switcherSlot);
    switcherLayout->setContentsMargins(8, 0, 12, 0);
    m_layout->addWidget(m_switcherSlot);
    auto *symbol = new OstrelSymbol(28, this);
    symbol->setObjectName(QStringLiteral("brand-symbol"));
    symbol->setToolTip(QStringLiteral("Um produto Brovanta"));
    symbol->setAccessibleName(QStringLiteral("Um produto Brovanta"));
    Tooltip::install(symbol);
    m_layout->addWidget(symbol);

    if (m_scope.app.menu)
        connect(m_scope.app.menu, &CubitBase::changed, this, &MailboxTitleBar::_update);
    if (m_scope.app.readingPane)
        connect(m_scope.app.readingPane, &CubitBase::changed, this, &MailboxTitleBar::_update);
    if (m_scope.accounts)
        connect(m_scope.accounts, &CubitBase::changed, this, &MailboxTitleBar::_rebuildSwitcher);
    // Needed here because setLayoutMode returns early when given the initial mode, wide but not
    // extra wide, and would then never set these parts up.
    _update();
    _rebuildSwitcher();
}

void MailboxTitleBar::setLayoutMode(bool wide, bool extraWide)
{
    if (wide == m_wide && extraWide == m_extraWide)
        return;
    m_wide = wide;
    m_extraWide = extraWide;
    _update();
    _rebuildSwitcher();
}

void MailboxTitleBar::setFolderLabel(const std::optional<QString> &label)
{
    m_folder->setText(label ? QStringLiteral("· ") + *label : QString());
    // Kept in step with the same rule in _update, which has only the text to go by: an empty text
    // there means no folder.
    m_folder->setVisible(!m_wide && label.has_value());
}

void MailboxTitleBar::setSearchField(QWidget *field)
{
    // Handing in the present field again must do nothing, since the next step deletes the old
    // field and would destroy the one just given.
    if (m_search == field)
        return;
    // The QPointer is null if the field was already destroyed elsewhere, and deleting null does
    // nothing.
    delete m_search.data();
    m_search = field;
    if (field) {
        field->setParent(m_searchSlot);
        m_searchSlot->layout()->addWidget(field);
        // setParent hides a widget, so it has to be shown again. It becomes visible on screen only
        // while the slot is.
        field->show();
    }
}

void MailboxTitleBar::_update()
{
    // Without a menu cubit the menu counts as pinned, so a wide bar offers "Recolher menu".
    const bool pinned = m_scope.app.menu ? m_scope.app.menu->state() : true;
    m_menu->setTooltipText(!m_wide ? QStringLiteral("Menu") : pinned ? QStringLiteral("Recolher menu") : QStringLiteral("Fixar menu"));
    m_title->setSizePolicy(m_wide ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_folder->setVisible(!m_wide && !m_folder->text().isEmpty());
    m_searchSlot->setVisible(m_wide);

    const bool beside = m_scope.app.readingPane && m_scope.app.readingPane->state();
    m_readingPane->setVisible(m_extraWide);
    // Icon and tooltip stand for the layout a click leads to, not the present one.
    m_readingPane->setIconKind(beside ? IconKind::viewAgenda : IconKind::verticalSplit);
    m_readingPane->setTooltipText(beside ? QStringLiteral("Abrir mensagens no lugar da lista")
                                         : QStringLiteral("Abrir mensagens ao lado da lista"));
}

void MailboxTitleBar::_rebuildSwitcher()
{
    const AccountsState *state = m_scope.accounts ? &m_scope.accounts->state() : nullptr;
    // The switcher needs the cubit, a current account and a space; with one of them absent the
    // plain address takes its place.
    const bool button = state && state->account && state->space().has_value();
    if (button) {
        // The button follows the account by itself; only its place and form are set here.
        if (!m_switcher || !m_switcherIsButton) {
            _retireSwitcher();
            auto *switcher = new MailboxSwitcherButton(*m_scope.accounts, m_mailbox, m_switcherSlot);
            connect(switcher, &MailboxSwitcherButton::manageRequested, this, &MailboxTitleBar::manageRequested);
            m_switcherSlot->layout()->addWidget(switcher);
            m_switcher = switcher;
            m_switcherIsButton = true;
            m_switcherCompact = !m_wide;
            switcher->setCompact(m_switcherCompact);
        } else if (m_switcherCompact != !m_wide) {
            m_switcherCompact = !m_wide;
            // The cast holds because this branch is reached only with a live widget and
            // m_switcherIsButton true. That flag must change together with m_switcher.
            static_cast<MailboxSwitcherButton *>(m_switcher.data())->setCompact(m_switcherCompact);
        }
        m_switcherSlot->show();
        return;
    }
    // Replaces a button or fills an empty slot. An address label already in place stays, as
    // m_mailbox does not change after construction.
    if (m_switcherIsButton || !m_switcher) {
        _retireSwitcher();
        auto *address = new Label(m_mailbox, TextStyle::bodySmall, Label::Tone::onSurfaceVariant, m_switcherSlot);
        address->setObjectName(QStringLiteral("mailbox-address"));
        m_switcherSlot->layout()->addWidget(address);
        m_switcher = address;
        m_switcherIsButton = false;
    }
    // Without a switcher, the plain address only where there is room for it.
    m_switcherSlot->setVisible(m_wide);
}

void MailboxTitleBar::_retireSwitcher()
{
    // Later: the switcher's own menu may be what changed the account.
    if (QWidget *old = m_switcher.data()) {
        // Hidden and out of the layout at once, so the successor can take the place while the old
        // widget waits for the event loop to delete it.
        old->hide();
        if (m_switcherSlot->layout())
            m_switcherSlot->layout()->removeWidget(old);
        old->deleteLater();
    }
    m_switcher = nullptr;
}

void MailboxTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel
