/*
 * Shows the account's spaces as cards below the buttons for a new mailbox or space, and carries
 * out what is chosen on them. _render throws the widgets away and builds them again on each change
 * of the cubit, so nothing that must last may be kept in them. Choices run as detached coroutines
 * that open a dialog or call the cubit. A change that succeeds comes back through the cubit's
 * state and is drawn from there; the text of one that fails here goes to the snack bar.
 */
#include "features/accounts/presentation/pages/accounts_page.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/accounts/presentation/views/notify_dialog.h"
#include "features/accounts/presentation/views/page_title_bar.h"
#include "features/accounts/presentation/views/space_card.h"
#include "features/accounts/presentation/views/space_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel {

AccountsPage::AccountsPage(AccountsCubit &accounts, AppScope app, QWidget *parent)
    : QWidget(parent)
    , m_accounts(accounts)
    , m_app(app)
{
    setObjectName(QStringLiteral("accounts-page"));
    setAccessibleName(QStringLiteral("Contas e espaços"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new PageTitleBar(QStringLiteral("Contas e espaços"), QString(), this);
    outer->addWidget(bar);
    connect(bar, &PageTitleBar::backRequested, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("accounts-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, which the centring of the column in _render relies on.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    m_body = new QWidget(scroll);
    m_body->setAutoFillBackground(false);
    scroll->setWidget(m_body);
    new QVBoxLayout(m_body);

    // The signal tells only of later changes, so the state already held is drawn by the direct
    // call. The body's layout must exist by then, as _render casts it without a check.
    connect(&m_accounts, &CubitBase::changed, this, &AccountsPage::_render);
    _render();
}

void AccountsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme is looked up at each paint rather than kept, so a repaint after a change of theme
    // uses the new colour.
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void AccountsPage::_render()
{
    // The page is drawn anew from the state; keep the keyboard focus on the same control.
    QString focused;
    // Read before the old controls are taken down. Focus outside the body, such as in the title
    // bar, is not touched by the redraw and needs no restoring.
    if (QWidget *focus = QApplication::focusWidget(); focus && m_body->isAncestorOf(focus))
        focused = focus->objectName();

    auto *layout = static_cast<QVBoxLayout *>(m_body->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // The widget goes later, not now: the change being drawn may come from one of its own
        // controls, whose signal is still being handled. Deleting the layout item does not delete
        // its widget, and the stretch has none.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    auto *column = new QWidget(m_body);
    column->setObjectName(QStringLiteral("accounts-column"));
    column->setMaximumWidth(720);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(24, 8, 24, 32);
    rows->setSpacing(12);
    auto *centre = new QHBoxLayout;
    // The large factor gives the column practically the whole width until it reaches its maximum;
    // beyond that the two stretches share the rest. In a body 1000 wide with no margins the column
    // is 720 and each side gets 140.
    centre->addStretch(1);
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    auto *holder = new QWidget(m_body);
    // Setting the layout makes the holder the column's parent, so removing the holder on the next
    // redraw takes the whole page with it.
    holder->setLayout(centre);
    centre->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);
    layout->addStretch(1);

    const std::optional<OstrelAccount> &account = m_accounts.state().account;
    // Without an account there is nothing to add to or change, so the message stands alone, with
    // no buttons or cards.
    if (!account) {
        auto *failed = new Label(QStringLiteral("Não foi possível carregar sua conta Ostrel."), TextStyle::bodyLarge,
                                 Label::Tone::onSurfaceVariant, column);
        failed->setObjectName(QStringLiteral("accounts-failed"));
        failed->setAlignment(Qt::AlignCenter);
        failed->setWordWrap(true);
        rows->addSpacing(48);
        rows->addWidget(failed);
        return;
    }

    auto *title = new Label(QStringLiteral("Conta Ostrel: ") + account->email, TextStyle::titleLarge,
                            Label::Tone::onSurface, column);
    title->setObjectName(QStringLiteral("account-title"));
    title->setWordWrap(true);
    rows->addWidget(title);
    auto *explain = new Label(QStringLiteral("Cada caixa fica em um só espaço, e os espaços nunca se misturam: a lista, "
                                             "as pastas e o \"De\" mostram só as caixas do espaço aberto."),
                              TextStyle::bodySmall, Label::Tone::onSurfaceVariant, column);
    explain->setWordWrap(true);
    rows->addWidget(explain);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *addMailbox = new Button(Button::Variant::filled, QStringLiteral("Adicionar caixa"), column);
    addMailbox->setObjectName(QStringLiteral("add-mailbox"));
    addMailbox->setLeadingIcon(IconKind::add);
    auto *addSpace = new Button(Button::Variant::outlined, QStringLiteral("Novo espaço"), column);
    addSpace->setObjectName(QStringLiteral("add-space"));
    addSpace->setLeadingIcon(IconKind::createNewFolder);
    buttons->addWidget(addMailbox);
    buttons->addWidget(addSpace);
    buttons->addStretch();
    rows->addSpacing(4);
    rows->addLayout(buttons);
    rows->addSpacing(4);
    connect(addMailbox, &QAbstractButton::clicked, this, [this] {
        detach(showLinkMailboxDialog(this, m_accounts, std::nullopt), "AccountsPage.addMailbox");
    });
    connect(addSpace, &QAbstractButton::clicked, this, [this] {
        detach(showSpaceDialog(this, m_accounts, std::nullopt), "AccountsPage.addSpace");
    });

    for (const Space &space : account->spaces) {
        auto *card = new SpaceCard(*account, space, column);
        rows->addWidget(card);
        // The space is captured by copy: the loop's reference points into the account, which the
        // next change replaces.
        connect(card, &SpaceCard::spaceOptionChosen, this, [this, space](const QString &value) {
            detach(_spaceOption(space, value), "AccountsPage.spaceOption");
        });
        connect(card, &SpaceCard::mailboxOptionChosen, this, [this](const QString &email, const QString &value) {
            detach(_mailboxOption(email, value), "AccountsPage.mailboxOption");
        });
        connect(card, &SpaceCard::notifyRequested, this, [this, space] {
            detach(showNotifyDialog(this, m_accounts, space), "AccountsPage.notify");
        });
    }

    if (!focused.isEmpty()) {
        // The search starts at the new column, not the body: the old controls may still be waiting
        // there for deletion under the same names. A control that is gone, such as one of a
        // deleted space, leaves the focus unrestored.
        if (QWidget *again = column->findChild<QWidget *>(focused))
            again->setFocus(Qt::OtherFocusReason);
    }
}

// The arguments are taken by value because the coroutine outlives the signal that started it: the
// redraw after a change discards the card and the copy of the space held by its connection.
QCoro::Task<void> AccountsPage::_spaceOption(Space space, QString value)
{
    auto self = guardOf(this);
    if (value == QLatin1String("edit")) {
        co_await showSpaceDialog(this, m_accounts, space);
        co_return;
    }
    if (value == QLatin1String("delete")) {
        const std::optional<QString> error = co_await m_accounts.deleteSpace(space.id);
        // The page may have been closed during the wait, so the guard is tested before any member
        // is used again.
        if (self)
            _report(error);
    }
}

QCoro::Task<void> AccountsPage::_mailboxOption(QString email, QString value)
{
    auto self = guardOf(this);
    const QString movePrefix = QStringLiteral("move:");
    // The target space's id travels inside the option: "move:abc" moves the mailbox to the space
    // "abc". Only the prefix is cut off, so an id with a colon of its own stays whole.
    if (value.startsWith(movePrefix)) {
        const std::optional<QString> error = co_await m_accounts.moveMailbox(email, value.mid(movePrefix.size()));
        if (self)
            _report(error);
        co_return;
    }
    if (value == QLatin1String("password")) {
        co_await showMailboxPasswordDialog(this, m_accounts, email);
        co_return;
    }
    if (value == QLatin1String("remove")) {
        const QString title = QStringLiteral("Remover ") + email + QStringLiteral("?");
        const QString text = QStringLiteral("A caixa sai da sua conta Ostrel, mas os e-mails continuam nela. "
                                            "Quem também usa esta caixa não é afetado.");
        const bool confirmed = co_await ConfirmDialog::ask(this, title, text, QStringLiteral("Remover"),
                                                           QStringLiteral("confirm-remove-mailbox"));
        // The guard comes into play before the change as well, since m_accounts is reached through
        // the page, which may have gone while the question was open.
        if (!self || !confirmed)
            co_return;
        const std::optional<QString> error = co_await m_accounts.unlinkMailbox(email);
        if (self)
            _report(error);
    }
}

// None means success, so callers can pass on a change's result as it is. The host is looked up
// from the top-level window, as it is not among the page's own children; without one, no text is
// shown.
void AccountsPage::_report(const std::optional<QString> &text)
{
    if (!text)
        return;
    if (auto *snackBars = window()->findChild<SnackBarHost *>())
        snackBars->show(*text);
}

} // namespace ostrel
