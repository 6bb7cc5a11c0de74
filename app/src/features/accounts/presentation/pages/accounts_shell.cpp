#include "features/accounts/presentation/pages/accounts_shell.h"

#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/network/engine_http.h"
#include "core/theme/theme.h"
#include "core/theme/theme_host.h"
#include "core/views/brand_loading.h"
#include "core/views/navigator.h"
#include "core/views/snack_bar_host.h"
#include "core/views/theme_scope.h"
#include "features/accounts/domain/repositories/accounts_repository.h"
#include "features/accounts/presentation/cubit/accounts_cubit.h"
#include "features/accounts/presentation/pages/accounts_page.h"
#include "features/accounts/presentation/pages/empty_space_page.h"
#include "features/accounts/presentation/views/link_mailbox_dialog.h"
#include "features/accounts/presentation/views/space_style.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/compose/presentation/views/compose_session.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/mail/presentation/pages/mailbox_page.h"
#include "features/notifications/presentation/new_mail_listener.h"
#include "features/notifications/domain/notifier.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/preferences/domain/preferences_repository.h"

#include <QVBoxLayout>

namespace ostrel {

AccountsShell::AccountsShell(AppScope app, QString email, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_email(std::move(email))
{
    setObjectName(QStringLiteral("accounts-shell"));
    m_accounts = std::make_unique<AccountsCubit>(m_app.services->get<AccountsRepository>(),
                                                 m_app.services->get<PreferencesRepository>(), m_email);

    m_contentHost = new QWidget;
    m_contentHost->setObjectName(QStringLiteral("shell-content"));
    auto *hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(m_contentHost, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_snackBars = new SnackBarHost(this);

    // The open space's colours follow the appearance in force, so this host follows the
    // application's.
    m_spaceTheme = new ThemeHost(m_contentHost, Theme::of(this));
    if (auto *appTheme = ancestorThemeHost(this))
        connect(appTheme, &ThemeHost::changed, this, [this] { _applyTheme(true); });

    // New mail is watched for the whole account, whatever screen is shown.
    auto factory = [http = &m_app.services->get<EngineHttp>()](const QString &mailbox) {
        return std::unique_ptr<MailRepository>(
            new MailRepositoryImpl(MailRemoteDataSource(http, mailbox), ReconnectDelays{}));
    };
    DesktopShell *desktop = m_app.services->contains<DesktopShell>() ? &m_app.services->get<DesktopShell>() : nullptr;
    if (m_app.services->contains<Notifier>()) {
        m_listener = new NewMailListener(
            m_app.services->get<Notifier>(), factory,
            [desktop] {
                if (desktop)
                    desktop->showWindow();
            },
            *m_accounts, this);
        if (m_app.carriedNewMail)
            static_cast<NewMailListener *>(m_listener)->cubit().carryBaselines(*m_app.carriedNewMail);
    }

    // A message being written goes with the mailbox's screens: switching asks first.
    m_accounts->setLeaveGuard({[this] { return ComposeSession::leavingMustAskUnder(this); },
                               [this] { return ComposeSession::confirmLeaveUnder(QPointer<QObject>(this)); }});

    connect(m_accounts.get(), &CubitBase::changed, this, &AccountsShell::_follow);
    _follow();
    detach(m_accounts->load(), "AccountsCubit.load");
}

AccountsShell::~AccountsShell()
{
    // The mailbox screen goes before the repository it reads, and both before the holder.
    delete m_navigator;
    m_navigator = nullptr;
    m_repository = nullptr;
    delete m_listener;
    m_accounts->close();
}

void AccountsShell::_follow()
{
    const AccountsState &state = m_accounts->state();
    if (state.unauthorized && !m_unauthorized && m_app.auth)
        detach(m_app.auth->sessionExpired(), "AuthCubit.sessionExpired");
    m_unauthorized = state.unauthorized;

    const Shown shown{state.ready, state.ready ? state.mailbox : std::nullopt, state.spaceId};
    const std::optional<Space> space = state.space();
    if (m_shown && *m_shown == shown) {
        // Only the open space itself changed (its name or colour): same screen, new colours.
        if (space != m_space) {
            m_space = space;
            _applyTheme(true);
        }
        return;
    }
    const bool sameScreen = m_shown && m_shown->ready == shown.ready && m_shown->mailbox == shown.mailbox
                            && (shown.mailbox || !shown.ready);
    m_shown = shown;
    m_space = space;
    _applyTheme(false);
    // Another space with the same mailbox value cannot happen; an empty space is redrawn by the
    // page itself, which follows the state.
    if (sameScreen && m_content)
        return;
    _rebuild();
}

void AccountsShell::_rebuild()
{
    const AccountsState &state = m_accounts->state();
    // Nothing of the previous mailbox carries over: its pages, screen and repository go. Later,
    // not now: the change may come from a control inside the old screen (a space chip, the
    // switch menu). The old screen takes its repository along when it goes. The accounts page
    // is about the account, not the mailbox: it stays open while the screens below change
    // (a mailbox linked or removed from it).
    m_navigator->popToRootKeeping([](QWidget *page) {
        return qobject_cast<AccountsPage *>(page) || page->findChild<AccountsPage *>();
    });
    if (QWidget *old = m_content.data()) {
        old->hide();
        m_contentHost->layout()->removeWidget(old);
        old->deleteLater();
    }
    m_content = nullptr;
    m_repository = nullptr;

    QWidget *next = nullptr;
    if (!state.ready) {
        next = new BrandLoading(std::nullopt, {}, m_contentHost);
    } else if (!state.mailbox) {
        auto *page = new EmptySpacePage(*m_accounts, m_contentHost);
        connect(page, &EmptySpacePage::accountsRequested, this, &AccountsShell::_pushAccountsPage);
        connect(page, &EmptySpacePage::addMailboxRequested, this,
                [this](std::optional<QString> spaceId) { _showLinkDialog(std::move(spaceId)); });
        next = page;
    } else {
        // Without an account the service serves its default mailbox: no selector then.
        std::optional<QString> selector;
        if (state.account)
            selector = state.mailbox;
        auto *repository = new MailRepositoryImpl(MailRemoteDataSource(&m_app.services->get<EngineHttp>(), selector),
                                                  ReconnectDelays{});
        m_repository = repository;
        MailboxScope scope;
        scope.app = m_app;
        scope.accounts = m_accounts.get();
        scope.repository = repository;
        scope.snackBars = m_snackBars;
        scope.navigator = m_navigator;
        auto *page = new MailboxPage(scope, *state.mailbox, m_contentHost);
        page->setObjectName(QStringLiteral("mailbox:") + *state.mailbox);
        // The repository outlives every holder and view of its screen.
        connect(page, &QObject::destroyed, [repository] { delete repository; });
        next = page;
    }
    m_contentHost->layout()->addWidget(next);
    m_content = next;
    if (isVisible())
        next->show();
}

void AccountsShell::_applyTheme(bool animated)
{
    const Theme &app = ancestorThemeHost(this) ? ancestorThemeHost(this)->theme() : ThemeHost::fallback();
    Theme theme = app;
    if (m_space && m_shown && m_shown->ready)
        theme = ostrelTheme(app.appearance, spaceColor(*m_space).rgba());
    if (theme != m_spaceTheme->theme())
        m_spaceTheme->setTheme(theme, animated);
}

void AccountsShell::_pushAccountsPage()
{
    auto *page = new AccountsPage(*m_accounts, m_app);
    m_navigator->push(withThemeOf(m_contentHost, page));
}

void AccountsShell::_showLinkDialog(std::optional<QString> spaceId)
{
    detach(showLinkMailboxDialog(QPointer<QWidget>(this), *m_accounts, std::move(spaceId)), "link mailbox");
}

} // namespace ostrel
