/*
 * Hosts one mailbox and shows a waiting page, a password page or the mailbox itself, following the
 * state of the MailboxCubit it owns. The constructor puts the cubit, the compose host and the
 * compose launcher into the scope before _follow can build a view from it. From then on each state
 * change runs _follow, which picks the page and hands it to _show for the swap. m_shown records
 * which kind is up, so repeated changes don't rebuild it.
 */
#include "features/mail/presentation/pages/mailbox_page.h"

#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/views/brand_loading.h"
#include "features/accounts/presentation/views/mailbox_password_dialog.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/compose/domain/entities/draft.h"
#include "features/compose/presentation/compose_launcher.h"
#include "features/compose/presentation/cubit/compose_host_cubit.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/desktop/presentation/shell_actions_listener.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_view.h"
#include "features/mail/presentation/views/password_expired_page.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"

#include <QStackedLayout>

namespace ostrel {

MailboxPage::MailboxPage(MailboxScope scope, QString mailbox, QWidget *parent)
    : QWidget(parent)
    , m_scope(std::move(scope))
    , m_mailbox(std::move(mailbox))
{
    // Without the preference holder the tabs count as on.
    const bool tabsOn = m_scope.app.inboxTabs ? m_scope.app.inboxTabs->state() : true;
    m_cubit = std::make_unique<MailboxCubit>(*m_scope.repository, tabsOn);
    m_composeHost = std::make_unique<ComposeHostCubit>();
    // The scope only borrows these pointers; the page's unique_ptrs own both objects.
    m_scope.mailbox = m_cubit.get();
    m_scope.composeHost = m_composeHost.get();
    m_scope.startCompose = [this](const Draft &draft) { startCompose(this, m_scope, draft); };

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    connect(m_cubit.get(), &CubitBase::changed, this, &MailboxPage::_follow);
    if (m_scope.app.inboxTabs) {
        connect(m_scope.app.inboxTabs, &CubitBase::changed, this, [this] {
            detach(m_cubit->setTabs(m_scope.app.inboxTabs->state()), "MailboxCubit.setTabs");
        });
    }
    if (m_scope.app.services && m_scope.app.services->contains<DesktopShell>()) {
        // The status-bar menu's "Escrever e-mail" writes from the open mailbox.
        new ShellActionsListener(
            m_scope.app.services->get<DesktopShell>().actions(),
            [](QWidget *screen, ShellAction action) {
                // Other shell actions are ignored. The cast relies on the screen handed in being
                // this page.
                if (action == ShellAction::compose)
                    static_cast<MailboxPage *>(screen)->composeNew();
            },
            this);
        // Covers drafts offered while the mailbox is open; _follow picks up those offered earlier.
        connect(&m_scope.app.services->get<DesktopShell>().actions(), &ShellActions::draftOffered, this,
                &MailboxPage::_takeOfferedDraft);
    }
    // Shows a page for the initial state, which no signal has announced, before the start request
    // runs.
    _follow();
    detach(m_cubit->start(), "MailboxCubit.start");
}

MailboxPage::~MailboxPage()
{
    // The views go before the holders they read.
    m_view = nullptr;
    // Left to the base class, the children would be deleted only after the unique_ptr members, and
    // the views would outlive the cubit. Direct children are enough, since each deletes its own.
    const auto children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
    m_composeHost->close();
    m_cubit->close();
}

void MailboxPage::composeNew()
{
    if (m_scope.startCompose)
        m_scope.startCompose(Draft::newMessage());
}

void MailboxPage::updatePassword()
{
    if (!m_scope.accounts)
        return;
    // Everything is passed as a parameter because the coroutine's frame keeps parameters, while
    // captures would vanish with the lambda when this method returns. The QPointer tells whether
    // the page survived the dialog.
    auto run = [](QPointer<MailboxPage> self, AccountsCubit *accounts, QString mailbox) -> QCoro::Task<void> {
        co_await showMailboxPasswordDialog(QPointer<QWidget>(self.data()), *accounts, mailbox);
        // Starts again however the dialog ended; its result isn't looked at.
        if (self)
            co_await self->m_cubit->start();
    };
    detach(run(QPointer<MailboxPage>(this), m_scope.accounts, m_mailbox), "update password");
}

void MailboxPage::_takeOfferedDraft()
{
    // Only a mailbox the user can write from takes it; otherwise it waits for one.
    if (m_shown != Shown::mailbox || !m_scope.startCompose || !m_scope.app.services
        || !m_scope.app.services->contains<DesktopShell>())
        return;
    // Often empty, since _follow calls this at every change while the mailbox is ready.
    if (std::optional<Draft> draft = m_scope.app.services->get<DesktopShell>().actions().takeDraft())
        m_scope.startCompose(*draft);
}

void MailboxPage::_follow()
{
    const MailboxState &state = m_cubit->state();
    // Reports only the change from valid to expired, not each state that still says expired. Once
    // the state turns false again, the next expiry is reported anew.
    if (state.sessionExpired && !m_sessionExpired && m_scope.app.auth)
        detach(m_scope.app.auth->sessionExpired(), "AuthCubit.sessionExpired");
    m_sessionExpired = state.sessionExpired;

    // Ready wins over an expired password and over an error.
    if (state.ready) {
        if (!m_view) {
            m_view = new MailboxView(m_scope, m_mailbox, this);
            connect(m_view, &MailboxView::composeRequested, this, &MailboxPage::composeNew);
            connect(m_view, &MailboxView::updatePasswordRequested, this, &MailboxPage::updatePassword);
        }
        if (m_shown != Shown::mailbox) {
            m_shown = Shown::mailbox;
            _show(m_view);
        }
        // Comes after m_shown is set, because _takeOfferedDraft refuses unless the mailbox is
        // shown.
        _takeOfferedDraft();
        return;
    }
    if (state.passwordExpired) {
        // The page already up stays as it is through further changes.
        if (m_shown == Shown::passwordExpired)
            return;
        m_shown = Shown::passwordExpired;
        auto *page = new PasswordExpiredPage(m_mailbox, this);
        connect(page, &PasswordExpiredPage::updateRequested, this, &MailboxPage::updatePassword);
        connect(page, &PasswordExpiredPage::retryRequested, this,
                [this] { detach(m_cubit->start(), "MailboxCubit.start"); });
        _show(page);
        return;
    }
    // The waiting page is rebuilt only when its error text changes, for example from none to a
    // failure.
    if (m_shown == Shown::loading && m_loadingError == state.error)
        return;
    m_shown = Shown::loading;
    m_loadingError = state.error;
    _show(new BrandLoading(state.error, [this] { detach(m_cubit->start(), "MailboxCubit.start"); }, this));
}

void MailboxPage::_show(QWidget *widget)
{
    QPointer<QWidget> previous = m_shownWidget;
    // The kept mailbox view is already in the stack when it is shown again; adding it twice would
    // be wrong.
    if (m_stack->indexOf(widget) < 0)
        m_stack->addWidget(widget);
    m_stack->setCurrentWidget(widget);
    m_shownWidget = widget;
    // The mailbox view is kept once built; the waiting and password pages are made anew.
    if (previous && previous != widget && previous != m_view) {
        // Deletion is deferred because the old page may still be inside its own signal, such as
        // the retry click that led here.
        m_stack->removeWidget(previous);
        previous->deleteLater();
    }
}

} // namespace ostrel
