#pragma once

#include "core/async/cubit.h"

#include <QCoroTask>

namespace ostrel {

class PreferencesRepository;

// Whether the mailbox screen shows the open message beside the list.
class ReadingPaneCubit : public Cubit<bool>
{
    Q_OBJECT
public:
    explicit ReadingPaneCubit(PreferencesRepository &preferences, QObject *parent = nullptr);

    // Publishes the stored value.
    QCoro::Task<void> load();
    // Shows the change at once and stores it without waiting for the store.
    void toggle();

private:
    PreferencesRepository &m_preferences;
};

} // namespace ostrel
