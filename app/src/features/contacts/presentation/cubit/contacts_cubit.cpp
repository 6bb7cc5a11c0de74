#include "features/contacts/presentation/cubit/contacts_cubit.h"

#include "core/async/detach.h"
#include "core/async/guard.h"
#include "core/failure.h"
#include "features/contacts/domain/repositories/contacts_repository.h"

namespace ostrel {

ContactsCubit::ContactsCubit(
    ContactsRepository &repository, std::unique_ptr<SingleShotTimer> timer, QObject *parent)
    : Cubit<ContactsState>(ContactsState {}, parent)
    , m_repository(repository)
    , m_timer(timer ? std::move(timer) : SingleShotTimer::create())
{ }

QCoro::Task<void> ContactsCubit::search(QString query)
{
    if (isClosed())
        co_return;
    auto guard = guardOf(this);
    const quint64 request = ++m_requests;
    publish(ContactsState { state().contacts, true, std::nullopt });
    try {
        QList<Contact> contacts = co_await m_repository.search(query);
        if (!guard || m_requests != request)
            co_return;
        publish(ContactsState { std::move(contacts), false, std::nullopt });
    } catch (const Failure &failure) {
        if (!guard || m_requests != request)
            co_return;
        publish(ContactsState { {}, false, failure.message() });
    } catch (const ProtocolError &) {
        // Not a service failure, but the page must not stay busy for good; whoever started
        // the search logs the error itself.
        if (guard && m_requests == request)
            publish(ContactsState { {}, false, texts::badAnswer });
        throw;
    }
}

void ContactsCubit::queryChanged(const QString &query)
{
    if (isClosed())
        return;
    // The timer belongs to this holder, so its shot never outlives it.
    m_timer->start(debounce, [this, query] { detach(search(query), "ContactsCubit.search"); });
}

void ContactsCubit::close()
{
    m_timer->stop();
    Cubit<ContactsState>::close();
}

} // namespace ostrel
