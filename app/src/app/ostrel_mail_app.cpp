#include "app/ostrel_mail_app.h"

#include "core/network/engine_http.h"
#include "app/home_view.h"
#include "features/desktop/domain/desktop_shell.h"
#include "features/notifications/domain/notifier.h"

#include <QUrl>

#ifndef OSTREL_API_BASE_URL
#define OSTREL_API_BASE_URL "http://127.0.0.1:8787"
#endif

namespace ostrel {

const QString OstrelMailApp::title = QStringLiteral("Ostrel Mail");

QUrl apiBaseUrl()
{
    return QUrl(QStringLiteral(OSTREL_API_BASE_URL), QUrl::StrictMode);
}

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
    delete m_root.data();
}

void OstrelMailApp::_registerServices()
{
    // In the order of the composition root's table; each is built on first lookup.
    m_services.registerInstance<EngineHttp>(m_http.get());
    // AccountsRepository, AuthRepository, MailRepository, ContactsRepository,
    // PreferencesRepository, FileSaver and ComposeRepository register here with their features.
    m_services.registerInstance<DesktopShell>(m_shell.get());
    m_services.registerInstance<Notifier>(m_notifier.get());
    // AttachmentPicker registers here with its feature.
}

QWidget *OstrelMailApp::buildRoot(QWidget *parent)
{
    if (m_root)
        return m_root;
    m_root = new HomeView(parent);
    return m_root;
}

QCoro::Task<std::unique_ptr<OstrelMailApp>> startOstrelMail()
{
    std::unique_ptr<DesktopShell> shell = createDesktopShell();
    co_await shell->init();
    std::unique_ptr<Notifier> notifier = createNotifier();
    co_await notifier->init();
    auto http = std::make_unique<EngineHttp>(apiBaseUrl());
    co_return std::make_unique<OstrelMailApp>(std::move(http), std::move(shell), std::move(notifier));
}

} // namespace ostrel
