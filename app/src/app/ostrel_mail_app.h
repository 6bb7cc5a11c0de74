#pragma once

#include "core/service_registry.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QWidget;

namespace ostrel {

class AuthCubit;
class DesktopShell;
class InboxTabsCubit;
class MenuCubit;
class ReadingPaneCubit;
class EngineHttp;
class Notifier;
class WindowControl;

// The service origin built in (a build setting), used when the user names none.
[[nodiscard]] QUrl apiBaseUrl();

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

    // The root state holders, each built on first access and closed with this object. The
    // sign-in holder starts restoring the stored session at once; the preference holders load
    // their stored values.
    [[nodiscard]] AuthCubit &authCubit();
    [[nodiscard]] MenuCubit &menuCubit();
    [[nodiscard]] InboxTabsCubit &inboxTabsCubit();
    [[nodiscard]] ReadingPaneCubit &readingPaneCubit();

    // New-mail baselines to continue from, as `newMailBaselines()` gave them in the run that
    // started this one. Set before the home view is built.
    void carryNewMailBaselines(QHash<QString, qint64> baselines) { m_carriedNewMail = std::move(baselines); }
    // The highest inbox uid known per watched mailbox now.
    [[nodiscard]] QHash<QString, qint64> newMailBaselines() const;
    // Whether the stored session can be read back now (a new start would sign in by itself).
    QCoro::Task<bool> sessionStored();

    // Starts a new message from a mailto: link (the desktop's "send mail to" handler): it
    // opens in the mailbox shown, or after sign-in. False, with a warning logged, when
    // `link` is no mailto: link.
    bool openMailto(const QString &link);

    // The home view, to be placed in the main window. Built once.
    [[nodiscard]] QWidget *buildRoot(QWidget *parent);

    static const QString title;

private:
    void _registerServices();

    std::unique_ptr<EngineHttp> m_http;
    std::unique_ptr<DesktopShell> m_shell;
    std::unique_ptr<Notifier> m_notifier;
    ServiceRegistry m_services;
    std::unique_ptr<AuthCubit> m_authCubit;
    std::unique_ptr<MenuCubit> m_menuCubit;
    std::unique_ptr<InboxTabsCubit> m_inboxTabsCubit;
    std::unique_ptr<ReadingPaneCubit> m_readingPaneCubit;
    QPointer<QWidget> m_root;
    QHash<QString, qint64> m_carriedNewMail;
};

// Start-up: the desktop shell, then the notifier, then the service client for `server`, then
// the application object. Each step completes before the next. The host's window control must
// outlive the application object (none: window commands are logged as failures).
QCoro::Task<std::unique_ptr<OstrelMailApp>> startOstrelMail(WindowControl *windowControl = nullptr,
                                                            QUrl server = apiBaseUrl());

} // namespace ostrel
