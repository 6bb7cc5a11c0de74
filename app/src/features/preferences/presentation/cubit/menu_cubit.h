#pragma once

#include "core/async/cubit.h"

#include <QCoroTask>

namespace ostrel {

class PreferencesRepository;

// Whether the folder menu stays open beside the list.
class MenuCubit : public Cubit<bool>
{
    Q_OBJECT
public:
    explicit MenuCubit(PreferencesRepository &preferences, QObject *parent = nullptr);

    // Publishes the stored value.
    QCoro::Task<void> load();
    // Shows the change at once and stores it without waiting for the store.
    void toggle();

private:
    PreferencesRepository &m_preferences;
};

} // namespace ostrel
