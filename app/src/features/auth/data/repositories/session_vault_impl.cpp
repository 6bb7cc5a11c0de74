/*
 * Every vault operation builds a fresh keychain job with makeJob and drives it with run under the
 * vault's time limit. A read turns the job's end into a token, nothing, or a thrown
 * VaultUnavailable, while a write or delete discards its outcome.
 */
#include "features/auth/data/repositories/session_vault_impl.h"

#include "core/async/delete_later.h"
#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace ostrel {

namespace {

template <typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType> JobPtr<JobType> makeJob(const QString &service)
{
    JobPtr<JobType> job(new JobType(service));
    // QKeychain jobs delete themselves after finishing unless told otherwise. read() asks for
    // error() and textData() after the end, so the JobPtr must stay the only owner.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(SecureSessionVault::itemKey);
    return job;
}

// Runs the job to its end or the time limit; false when the limit came first. The wait is set
// up before the start because a job that cannot reach any backend reports its end from inside
// start().
QCoro::Task<bool> run(QKeychain::Job *job, std::chrono::milliseconds limit)
{
    auto finished = qCoro(job, &QKeychain::Job::finished, limit);
    job->start();
    const auto ended = co_await std::move(finished);
    co_return ended.has_value();
}

} // namespace

SecureSessionVault::SecureSessionVault(QString service, std::chrono::milliseconds timeLimit)
    : m_service(std::move(service))
    , m_timeLimit(timeLimit)
{ }

QCoro::Task<std::optional<QString>> SecureSessionVault::read()
{
    bool ended = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString token;
    try {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service);
        ended = co_await run(job.get(), m_timeLimit);
        if (ended) {
            error = job->error();
            token = job->textData();
        }
    } catch (const std::exception &) {
        // An exception is treated like a timeout, so the caller sees only VaultUnavailable.
        ended = false;
    }
    // Checked before the general error test: a missing entry is a definite answer, and the other
    // order would report an empty keyring as an unreadable one.
    if (ended && error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (!ended || error != QKeychain::NoError)
        throw VaultUnavailable("the keyring could not be read");
    // An entry holding empty text counts as no stored token.
    if (token.isEmpty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<void> SecureSessionVault::write(QString token)
{
    try {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service);
        job->setTextData(token);
        co_await run(job.get(), m_timeLimit);
    } catch (const std::exception &) { }
}

QCoro::Task<void> SecureSessionVault::clear()
{
    try {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service);
        co_await run(job.get(), m_timeLimit);
    } catch (const std::exception &) { }
}

} // namespace ostrel
