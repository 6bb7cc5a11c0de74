/*
 * Shows a mailbox's tabs as cards and carries out the changes asked for on them. Actions start
 * from a card or the floating button, some through a dialog first, and call an operation of the
 * page's own holder; the holder's change signal then redraws the cards through _render(). Each
 * operation also yields an optional error text, which _reportLater() turns into a snack bar. All
 * waiting is done in detached coroutines, so each tests that the page still exists before it goes
 * on.
 */
#include "features/mail/presentation/pages/tabs_settings_page.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/theme/theme.h"
#include "core/views/button.h"
#include "core/views/circular_progress.h"
#include "core/views/label.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "features/accounts/presentation/views/confirm_dialog.h"
#include "features/accounts/presentation/views/page_title_bar.h"
#include "features/mail/presentation/cubit/tabs_settings_cubit.h"
#include "features/mail/presentation/views/tab_card.h"
#include "features/mail/presentation/views/tab_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel {

TabsSettingsPage::TabsSettingsPage(const MailboxScope &scope, QString mailbox, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_mailbox(std::move(mailbox))
    , m_cubit(new TabsSettingsCubit(*scope.repository, this))
{
    setObjectName(QStringLiteral("tabs-settings-page"));
    setAccessibleName(QStringLiteral("Abas da Entrada"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new PageTitleBar(QStringLiteral("Abas da Entrada"), m_mailbox, this);
    outer->addWidget(bar);
    connect(bar, &PageTitleBar::backRequested, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });

    // Loading, or the failure of the first load with a retry.
    m_status = new QWidget(this);
    new QVBoxLayout(m_status);
    // The status area and the scroll area both stretch, but _render() shows one of them at a time,
    // so whichever is visible fills the page.
    outer->addWidget(m_status, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tabs-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = scroll;
    outer->addWidget(scroll, 1);
    auto *canvas = new QWidget(scroll);
    canvas->setAutoFillBackground(false);
    scroll->setWidget(canvas);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 8, 24, 96); // room for the floating button
    m_cards = new QWidget(canvas);
    m_cards->setMaximumWidth(720);
    auto *rows = new QVBoxLayout(m_cards);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    auto *intro = new Label(QStringLiteral("Crie abas para separar o que importa (clientes, contas, escola...) e diga de "
                                           "quem são as mensagens de cada uma. Esconder uma aba padrão manda o que era "
                                           "dela para a Principal."),
                            TextStyle::bodySmall, Label::Tone::onSurfaceVariant, m_cards);
    intro->setWordWrap(true);
    rows->addWidget(intro);
    // Must stay the last item: _render() inserts the cards between the introduction and this
    // stretch, which holds them at the top.
    rows->addStretch(1);
    centre->addStretch(1);
    // The large stretch lets the cards take practically the whole width up to their maximum of
    // 720; the side stretches then share the rest. A canvas 1000 wide has 952 inside its margins,
    // which leaves about 116 on each side.
    centre->addWidget(m_cards, 1000, Qt::AlignTop);
    centre->addStretch(1);

    // Belongs to no layout, so that it floats over the list; _placeFab() positions it.
    m_fab = new Button(Button::Variant::filled, QStringLiteral("Nova aba"), this);
    m_fab->setObjectName(QStringLiteral("new-tab"));
    m_fab->setLeadingIcon(IconKind::add);
    m_fab->setMinimumHeight(56);
    connect(m_fab, &QAbstractButton::clicked, this, [this] { detach(_newTab(), "TabsSettingsPage.newTab"); });

    connect(m_cubit, &CubitBase::changed, this, &TabsSettingsPage::_render);
    // Drawn once before loading, so the page is not blank until the first change. The signal is
    // connected earlier, so no change made by load() is missed.
    _render();
    detach(_reportLater(m_cubit->load()), "TabsSettingsCubit.load");
}

TabsSettingsPage::~TabsSettingsPage()
{
    // Answers that arrive after the page has gone are dropped by the closed holder.
    m_cubit->close();
}

void TabsSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

void TabsSettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeFab();
}

// Keeps 24 pixels from the corner. The size hint ignores the minimum height set on the button, so
// 56 is applied again here: a hint of 140 by 40 on an 800 by 600 page gives a 140 by 56 button at
// x 636, y 520.
void TabsSettingsPage::_placeFab()
{
    const QSize size = m_fab->sizeHint().expandedTo(QSize(0, 56));
    m_fab->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    m_fab->raise();
}

// The presence of a configuration decides between cards and status, not the loading flag, so a
// later load or failure leaves the cards on screen.
void TabsSettingsPage::_render()
{
    const TabsSettingsState &state = m_cubit->state();
    const bool hasConfig = state.config.has_value();
    m_fab->setVisible(hasConfig);
    m_list->setVisible(hasConfig);
    m_status->setVisible(!hasConfig);

    if (!hasConfig) {
        QLayout *layout = m_status->layout();
        // The status is rebuilt from nothing each time. Its widgets are deleted later because the
        // retry button's own click may have led here; the layout items belong to the caller after
        // takeAt() and are deleted by hand.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        auto *column = static_cast<QVBoxLayout *>(layout);
        column->addStretch(1);
        if (state.loading) {
            auto *spinner = new CircularProgress(40, 4, m_status);
            spinner->setObjectName(QStringLiteral("tabs-loading"));
            column->addWidget(spinner, 0, Qt::AlignHCenter);
        } else {
            auto *message = new Label(state.error.value_or(QStringLiteral("Não foi possível carregar as abas.")),
                                      TextStyle::bodyLarge, Label::Tone::onSurfaceVariant, m_status);
            message->setObjectName(QStringLiteral("tabs-error"));
            message->setAlignment(Qt::AlignCenter);
            message->setWordWrap(true);
            column->addWidget(message);
            column->addSpacing(12);
            auto *retry = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"), m_status);
            retry->setObjectName(QStringLiteral("tabs-retry"));
            connect(retry, &QAbstractButton::clicked, this,
                    [this] { detach(_reportLater(m_cubit->load()), "TabsSettingsCubit.load"); });
            column->addWidget(retry, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        return;
    }

    // Cards follow the configuration in place, so what is typed and what is open survive.
    auto *rows = static_cast<QVBoxLayout *>(m_cards->layout());
    QHash<QString, QPointer<TabCard>> kept;
    // Moving each card to the next position puts them in the configuration's order. With cards A
    // and B and a configuration of B, A, C, B goes to 1, A to 2 and a new card C to 3.
    int position = 1; // after the introduction
    for (const MailCategory &tab : state.config->tabs) {
        // Gives null both for an unknown id and for a card that has been destroyed; either way a
        // new one is made.
        TabCard *card = m_byId.value(tab.id);
        const QList<SenderRule> rules = state.rulesOf(tab.id);
        if (card) {
            card->setTab(tab, rules);
            // Taken out before it is inserted again, so that the new position is counted in a
            // column that does not hold it twice.
            rows->removeWidget(card);
        } else {
            card = _card(tab);
            card->setTab(tab, rules);
        }
        rows->insertWidget(position++, card);
        kept.insert(tab.id, card);
    }
    for (auto it = m_byId.begin(); it != m_byId.end(); ++it) {
        // What is left in the old map belongs to tabs that are gone. Deletion is deferred because
        // the card's own signal may still be running.
        if (!kept.contains(it.key()) && it.value())
            it.value()->deleteLater();
    }
    // Replaced after the loop above, which needs the old map to find the leftovers.
    m_byId = kept;
    _placeFab();
}

// The signals carry the tab themselves, so the handlers do not capture `tab`, a reference into a
// state that the holder may replace. The rules are left empty here because _render() sets them
// right afterwards.
TabCard *TabsSettingsPage::_card(const MailCategory &tab)
{
    auto *card = new TabCard(tab, {}, m_cards);
    connect(card, &TabCard::hiddenRequested, this,
            [this](const MailCategory &t, bool hidden) { _report(m_cubit->setHidden(t, hidden)); });
    connect(card, &TabCard::editRequested, this,
            [this](const MailCategory &t) { detach(_editTab(t), "TabsSettingsPage.editTab"); });
    connect(card, &TabCard::deleteRequested, this,
            [this](const MailCategory &t) { detach(_deleteTab(t), "TabsSettingsPage.deleteTab"); });
    connect(card, &TabCard::senderAdded, this,
            [this](const QString &sender, const MailCategory &t) { _report(m_cubit->addSender(sender, t)); });
    connect(card, &TabCard::senderRemoved, this,
            [this](const QString &sender) { _report(m_cubit->removeSender(sender)); });
    return card;
}

// Starts an operation without waiting for it. Its result is an error text, or nothing on success.
void TabsSettingsPage::_report(QCoro::Task<std::optional<QString>> operation)
{
    detach(_reportLater(std::move(operation)), "TabsSettingsPage.report");
}

QCoro::Task<void> TabsSettingsPage::_reportLater(QCoro::Task<std::optional<QString>> operation)
{
    // Taken before the wait: after it, `this` may be gone, and the guard is what can still be
    // asked.
    auto self = guardOf(this);
    const std::optional<QString> error = co_await std::move(operation);
    // The first load shows its failure in place of the list, not in a snack bar.
    if (!self || !error || !m_cubit->state().config)
        co_return;
    // The host may be missing, in which case the error is dropped.
    if (m_scope.snackBars)
        m_scope.snackBars->show(*error);
}

QCoro::Task<void> TabsSettingsPage::_newTab()
{
    auto self = guardOf(this);
    // Without a tab the dialog starts a new one. An empty answer means there is nothing to save.
    const std::optional<MailCategory> tab = co_await showTabDialog(this, std::nullopt);
    if (self && tab)
        _report(m_cubit->saveTab(*tab));
}

// The tab is taken by value because the caller's reference, a signal argument, need not outlive
// the first suspension.
QCoro::Task<void> TabsSettingsPage::_editTab(MailCategory tab)
{
    auto self = guardOf(this);
    const std::optional<MailCategory> edited = co_await showTabDialog(this, tab);
    if (self && edited)
        _report(m_cubit->saveTab(*edited));
}

// Takes its own copy of the tab, as it is still needed after the question has been answered. A
// refusal, or a page that has gone meanwhile, leaves the tab alone.
QCoro::Task<void> TabsSettingsPage::_deleteTab(MailCategory tab)
{
    auto self = guardOf(this);
    const QString title = QStringLiteral("Apagar a aba ") + tab.name + QStringLiteral("?");
    const QString text = QStringLiteral("As mensagens não são apagadas: voltam para as abas de sempre. "
                                        "Os remetentes desta aba deixam de ter regra.");
    const bool confirmed = co_await ConfirmDialog::ask(this, title, text, QStringLiteral("Apagar"),
                                                       QStringLiteral("confirm-delete-tab"));
    if (self && confirmed)
        _report(m_cubit->deleteTab(tab));
}

} // namespace ostrel
