/*
 * Turns the outcome of repository calls into AuthState values for the screens to follow. Each
 * operation takes a guard before its wait and checks it afterwards, publishing nothing once the
 * guard is false. A restore that ends in a Failure stays in restoring and arms a single-shot
 * timer, which calls restore() again.
 */
#include "features/auth/presentation/cubit/auth_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"

#include <algorithm>
#include "core/failure.h"

namespace ostrel {

namespace {

const QString kSessionEnded = QStringLiteral("Sua sessão terminou. Entre de novo.");
// Shown when the service answers sign-in or renewal with something we cannot use, so that the
// screen does not wait forever; the error itself still reaches the log through the caller.

AuthState stateOf(AuthStatus status, std::optional<QString> email = std::nullopt,
    std::optional<QString> message = std::nullopt)
{
    return AuthState { status, std::move(email), std::move(message) };
}

} // namespace

AuthCubit::AuthCubit(AuthRepository &repository, QObject *parent)
    : Cubit<AuthState>(AuthState {}, parent)
    , m_repository(repository)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // The state may have moved on while the timer ran, for instance to submitting, and a late
        // retry must not replace it with restoring.
        if (!isClosed() && state().status == AuthStatus::restoring)
            detach(restore(), "AuthCubit.restore");
    });
}

void AuthCubit::_scheduleRetry()
{
    if (m_retryDelaysMs.isEmpty() || isClosed())
        return;
    // The count of earlier failures picks the delay, capped at the last entry. With the default
    // six delays the first failure waits 2000 ms, the sixth uses index 5 for 60000 ms, and the
    // seventh is held at index 5 too.
    const int delay = m_retryDelaysMs.at(std::min<qsizetype>(m_failedRestores, m_retryDelaysMs.size() - 1));
    ++m_failedRestores;
    m_retry.start(delay);
}

QCoro::Task<void> AuthCubit::restore()
{
    auto guard = guardOf(this);
    // A call from elsewhere may come while a retry is pending; left running, the timer could start
    // a second restore beside this one.
    m_retry.stop();
    publish(stateOf(AuthStatus::restoring));
    try {
        const std::optional<QString> email = co_await m_repository.restore();
        if (!guard)
            co_return;
        // Either answer, an address or nothing, shows the service was usable, so the next run of
        // failures starts again from the shortest delay.
        m_failedRestores = 0;
        if (email)
            publish(stateOf(AuthStatus::signedIn, email));
        else
            publish(stateOf(AuthStatus::signedOut));
    } catch (const Failure &failure) {
        if (guard) {
            publish(stateOf(AuthStatus::restoring, std::nullopt, failure.message()));
            _scheduleRetry();
        }
    } catch (const ProtocolError &) {
        if (guard)
            publish(stateOf(AuthStatus::restoring, std::nullopt, texts::badAnswer));
        throw;
    }
}

QCoro::Task<void> AuthCubit::login(QString email, QString password)
{
    auto guard = guardOf(this);
    publish(stateOf(AuthStatus::submitting));
    try {
        // Only the address is trimmed; white space in a password may be part of it.
        const QString signedIn = co_await m_repository.login(email.trimmed(), password);
        if (!guard)
            co_return;
        publish(stateOf(AuthStatus::signedIn, signedIn));
    } catch (const Failure &failure) {
        if (guard)
            publish(stateOf(AuthStatus::signedOut, std::nullopt, failure.message()));
    } catch (const ProtocolError &) {
        if (guard)
            publish(stateOf(AuthStatus::signedOut, std::nullopt, texts::badAnswer));
        throw;
    }
}

QCoro::Task<void> AuthCubit::sessionExpired()
{
    auto guard = guardOf(this);
    // The local session is dropped before signedOut is published, so whoever reacts to that state
    // finds it already gone.
    co_await m_repository.forget();
    if (!guard)
        co_return;
    publish(stateOf(AuthStatus::signedOut, std::nullopt, kSessionEnded));
}

QCoro::Task<void> AuthCubit::logout()
{
    auto guard = guardOf(this);
    co_await m_repository.logout();
    if (!guard)
        co_return;
    publish(stateOf(AuthStatus::signedOut));
}

} // namespace ostrel
