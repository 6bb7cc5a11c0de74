#pragma once

#include "core/async/cubit.h"

#include <QCoroTask>

namespace ostrel {

class PreferencesRepository;

// Whether the inbox is shown split into category tabs.
class InboxTabsCubit : public Cubit<bool>
{
    Q_OBJECT
public:
    explicit InboxTabsCubit(PreferencesRepository &preferences, QObject *parent = nullptr);

    // Publishes the stored value.
    QCoro::Task<void> load();
    // Shows the value at once and stores it without waiting for the store.
    void set(bool value);

private:
    PreferencesRepository &m_preferences;
};

} // namespace ostrel
