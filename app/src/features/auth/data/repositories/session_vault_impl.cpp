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
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(SecureSessionVault::itemKey);
    return job;
}

// Runs the job to its end. The wait is set up before the start because a job that cannot
// reach any backend reports its end from inside start().
QCoro::Task<void> run(QKeychain::Job *job)
{
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

SecureSessionVault::SecureSessionVault(QString service)
    : m_service(std::move(service))
{ }

QCoro::Task<std::optional<QString>> SecureSessionVault::read()
{
    try {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service);
        co_await run(job.get());
        if (job->error() != QKeychain::NoError)
            co_return std::nullopt;
        const QString token = job->textData();
        if (token.isEmpty())
            co_return std::nullopt;
        co_return token;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SecureSessionVault::write(QString token)
{
    try {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service);
        job->setTextData(token);
        co_await run(job.get());
    } catch (const std::exception &) { }
}

QCoro::Task<void> SecureSessionVault::clear()
{
    try {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service);
        co_await run(job.get());
    } catch (const std::exception &) { }
}

} // namespace ostrel
