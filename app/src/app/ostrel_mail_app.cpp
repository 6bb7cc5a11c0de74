/*
 * Wires the application together: it registers how each service is built, creates the root cubits
 * on first use and builds the home view on top of them. startOstrelMail readies the desktop shell
 * and the notifier before the object exists. buildRoot then gathers the registry and cubits into
 * one AppScope, which its factory passes to each signed-in shell. Destruction runs the other way,
 * view first, then cubits, then services, because each layer holds pointers or references into the
 * next.
 */
#include "app/ostrel_mail_app.h"

#include "features/notifications/presentation/new_mail_listener.h"

#include "core/network/engine_http.h"
#include "app/home_view.h"
#include "core/async/detach.h"
#include "features/accounts/presentation/pages/accounts_shell.h"
#include "features/accounts/data/datasources/accounts_remote_data_source.h"
#include "features/accounts/data/repositories/accounts_repository_impl.h"
#include "features/auth/data/repositories/auth_repository_impl.h"
#include "features/auth/data/repositories/session_vault_impl.h"
#include "features/auth/presentation/cubit/auth_cubit.h"
#include "features/compose/data/repositories/attachment_picker_impl.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "features/compose/domain/usecases/mailto_link.h"
#include "features/contacts/data/repositories/contacts_repository_impl.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/mail/data/datasources/mail_remote_data_source.h"
#include "features/mail/data/repositories/file_saver_impl.h"
#include "features/mail/data/repositories/mail_repository_impl.h"
#include "features/notifications/domain/notifier.h"
#include "features/preferences/data/repositories/preferences_repository_impl.h"
#include "features/preferences/presentation/cubit/inbox_tabs_cubit.h"
#include "features/preferences/presentation/cubit/menu_cubit.h"
#include "features/preferences/presentation/cubit/reading_pane_cubit.h"

#include <QUrl>

#ifndef OSTREL_API_BASE_URL
// A build that defines no origin talks to a service on the local machine.
#define OSTREL_API_BASE_URL "http://127.0.0.1:8787"
#endif

namespace ostrel {

const QString OstrelMailApp::title = QStringLiteral("Ostrel Mail");

// Strict parsing turns a malformed build setting into an invalid URL instead of a silently
// repaired one.
QUrl apiBaseUrl()
{
    return QUrl(QStringLiteral(OSTREL_API_BASE_URL), QUrl::StrictMode);
}

// Registration waits until the members are set, because the registry takes raw pointers from them.
// m_services is declared after those three members, so it is destroyed before the client that its
// repositories use.
OstrelMailApp::OstrelMailApp(std::unique_ptr<EngineHttp> http, std::unique_ptr<DesktopShell> shell,
                             std::unique_ptr<Notifier> notifier, QObject *parent)
    : QObject(parent)
    , m_http(std::move(http))
    , m_shell(std::move(shell))
    , m_notifier(std::move(notifier))
{
    _registerServices();
}

OstrelMailApp::~OstrelMailApp()
{
    // The Qt parent may have deleted the view already; the QPointer is then null and the delete
    // does nothing. The view goes first because HomeView keeps a reference to the auth cubit.
    delete m_root.data();
    // The root state holders go before the services they were built from.
    for (CubitBase *cubit : {static_cast<CubitBase *>(m_readingPaneCubit.get()),
                             static_cast<CubitBase *>(m_inboxTabsCubit.get()),
                             static_cast<CubitBase *>(m_menuCubit.get()),
                             static_cast<CubitBase *>(m_authCubit.get())}) {
        // Null for a holder that was never asked for. All are closed before the first is
        // destroyed, so none publishes during the teardown below.
        if (cubit)
            cubit->close();
    }
    m_readingPaneCubit.reset();
    m_inboxTabsCubit.reset();
    m_menuCubit.reset();
    m_authCubit.reset();
}

// The holder is stored before restore() starts, so code reached from there that calls back here
// gets the same object, not a second one.
AuthCubit &OstrelMailApp::authCubit()
{
    if (!m_authCubit) {
        m_authCubit = std::make_unique<AuthCubit>(m_services.get<AuthRepository>());
        detach(m_authCubit->restore(), "AuthCubit.restore");
    }
    return *m_authCubit;
}

// Same pattern as authCubit(), as in the two accessors that follow: create, store, then start
// loading. A caller may therefore see the initial state first and has to follow `changed` for the
// stored value.
MenuCubit &OstrelMailApp::menuCubit()
{
    if (!m_menuCubit) {
        m_menuCubit = std::make_unique<MenuCubit>(m_services.get<PreferencesRepository>());
        detach(m_menuCubit->load(), "MenuCubit.load");
    }
    return *m_menuCubit;
}

InboxTabsCubit &OstrelMailApp::inboxTabsCubit()
{
    if (!m_inboxTabsCubit) {
        m_inboxTabsCubit = std::make_unique<InboxTabsCubit>(m_services.get<PreferencesRepository>());
        detach(m_inboxTabsCubit->load(), "InboxTabsCubit.load");
    }
    return *m_inboxTabsCubit;
}

ReadingPaneCubit &OstrelMailApp::readingPaneCubit()
{
    if (!m_readingPaneCubit) {
        m_readingPaneCubit = std::make_unique<ReadingPaneCubit>(m_services.get<PreferencesRepository>());
        detach(m_readingPaneCubit->load(), "ReadingPaneCubit.load");
    }
    return *m_readingPaneCubit;
}

// Instances stay owned by this object and are only lent to the registry. Factories capture `this`
// and read m_http when they run, which may be long after the constructor.
void OstrelMailApp::_registerServices()
{
    // In the order of the composition root's table; each is built on first lookup.
    m_services.registerInstance<EngineHttp>(m_http.get());
    m_services.registerFactory<AccountsRepository>([this] {
        return std::make_unique<AccountsRepositoryImpl>(AccountsRemoteDataSource(*m_http));
    });
    // EngineHttp renews a token only once a handler is installed, so this lookup should precede
    // signed-in requests; buildRoot ensures it through authCubit().
    m_services.registerFactory<AuthRepository>([this] {
        // Building it installs the token refresh into the service client.
        return std::make_unique<AuthRepositoryImpl>(*m_http, std::make_unique<SecureSessionVault>());
    });
    m_services.registerFactory<MailRepository>([this] {
        // Account-wide: no mailbox selector; reconnects start after 2 seconds.
        return std::make_unique<MailRepositoryImpl>(MailRemoteDataSource(m_http.get()),
                                                    ReconnectDelays{});
    });
    m_services.registerFactory<ContactsRepository>(
        [this] { return std::make_unique<ContactsRepositoryImpl>(*m_http); });
    m_services.registerFactory<PreferencesRepository>(
        [] { return std::make_unique<PreferencesRepositoryImpl>(); });
    m_services.registerFactory<FileSaver>([] { return std::make_unique<FileSaverImpl>(); });
    m_services.registerFactory<ComposeRepository>(
        [this] { return std::make_unique<ComposeRepositoryImpl>(m_http.get()); });
    m_services.registerInstance<DesktopShell>(m_shell.get());
    m_services.registerInstance<Notifier>(m_notifier.get());
    m_services.registerFactory<AttachmentPicker>(
        [] { return std::make_unique<AttachmentPickerImpl>(); });
}

QWidget *OstrelMailApp::buildRoot(QWidget *parent)
{
    // A second call returns the same view and ignores its `parent`. If the view was deleted
    // meanwhile, a new one is built.
    if (m_root)
        return m_root;
    // Filling the scope creates all four cubits, so the restore and the preference loads have
    // begun before the view is constructed.
    AppScope scope{&m_services, &authCubit(), &menuCubit(), &inboxTabsCubit(), &readingPaneCubit(),
                   &m_carriedNewMail};
    m_root = new HomeView(
        authCubit(),
        [this, scope](const QString &email, QWidget *host) {
            // The scope is copied into the lambda, but it points at m_carriedNewMail itself, so
            // the clear has to come after this constructor. After a sign-out and a new sign-in,
            // the second shell finds the hash empty.
            auto *shell = new AccountsShell(scope, email, host);
            // Only the first signed-in shell continues the earlier run.
            m_carriedNewMail.clear();
            return shell;
        },
        parent);
    return m_root;
}

bool OstrelMailApp::openMailto(const QString &link)
{
    const std::optional<MailtoLink> parsed = MailtoLink::parse(link);
    if (!parsed) {
        // The cut at 200 characters bounds the log line, however long the link is.
        qWarning("Not a mailto: link, ignored: %s", qPrintable(link.left(200)));
        return false;
    }
    m_shell->actions().offerDraft(parsed->draft());
    return true;
}

QHash<QString, qint64> OstrelMailApp::newMailBaselines() const
{
    if (!m_root)
        return {};
    // The search covers all descendants of the view. Where no listener exists, as on a login
    // screen with no earlier shell, the result is empty, so ask while the signed-in shell is up.
    const NewMailListener *listener = m_root->findChild<NewMailListener *>();
    return listener ? const_cast<NewMailListener *>(listener)->cubit().baselines() : QHash<QString, qint64>{};
}

QCoro::Task<bool> OstrelMailApp::sessionStored()
{
    return m_services.get<AuthRepository>().sessionStored();
}

QCoro::Task<std::unique_ptr<OstrelMailApp>> startOstrelMail(WindowControl *windowControl, QUrl server)
{
    // The coroutine frame owns the shell and the notifier until they are handed over. If either
    // init throws, both are released and no application object is made.
    std::unique_ptr<DesktopShell> shell = createDesktopShell(windowControl);
    co_await shell->init();
    std::unique_ptr<Notifier> notifier = createNotifier();
    co_await notifier->init();
    auto http = std::make_unique<EngineHttp>(std::move(server));
    co_return std::make_unique<OstrelMailApp>(std::move(http), std::move(shell), std::move(notifier));
}

} // namespace ostrel
