#pragma once

#include "core/async/cubit.h"
#include "features/contacts/presentation/cubit/contacts_state.h"
#include "features/contacts/presentation/cubit/single_shot_timer.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace ostrel {

class ContactsRepository;

// Searches the contacts. The list always belongs to the latest query: answers overtaken by a
// newer search are dropped.
class ContactsCubit : public Cubit<ContactsState>
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounce{300};

    // Without a timer the real one is used.
    explicit ContactsCubit(ContactsRepository &repository,
                           std::unique_ptr<SingleShotTimer> timer = nullptr,
                           QObject *parent = nullptr);

    QCoro::Task<void> search(QString query);
    // Searches once typing has paused for `debounce`.
    void queryChanged(const QString &query);
    void close() override;

private:
    ContactsRepository &m_repository;
    std::unique_ptr<SingleShotTimer> m_timer;
    quint64 m_requests = 0;
};

} // namespace ostrel
