#pragma once

#include "app/service_registry.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace ostrel {

class DesktopShell;
class EngineHttp;
class Notifier;

// The application object: owns the start-up services, the service registry and the root state
// holders, and builds the root view that follows the sign-in status.
class OstrelMailApp : public QObject
{
    Q_OBJECT
public:
    OstrelMailApp(std::unique_ptr<EngineHttp> http, std::unique_ptr<DesktopShell> shell,
                  std::unique_ptr<Notifier> notifier, QObject *parent = nullptr);
    ~OstrelMailApp() override;

    [[nodiscard]] ServiceRegistry &services() { return m_services; }
    [[nodiscard]] EngineHttp &http() { return *m_http; }

    // The home view, to be placed in the main window. Built once.
    [[nodiscard]] QWidget *buildRoot(QWidget *parent);

    static const QString title;

private:
    void _registerServices();

    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<DesktopShell> m_shell;
    std::unique_ptr<Notifier> m_notifier;
    ServiceRegistry m_services;
    QPointer<QWidget> m_root;
};

// Start-up: the desktop shell, then the notifier, then the service client for `apiBaseUrl`,
// then the application object. Each step completes before the next.
QCoro::Task<std::unique_ptr<OstrelMailApp>> startOstrelMail();

// The configured service origin (build-time setting).
[[nodiscard]] QUrl apiBaseUrl();

} // namespace ostrel
