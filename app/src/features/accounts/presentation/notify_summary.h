#pragma once

#include "features/accounts/domain/entities/notify_settings.h"

#include <QString>
#include <QStringList>

namespace ostrel {

// One line describing when a space notifies, as the accounts page shows it under
// "Notificações", e.g. "Seg a sex, 08:00–18:00 · só Principal".
[[nodiscard]] QString notifySummary(const NotifySettings &settings);

// The week's day names, Sunday first, as the service numbers them (0–6).
[[nodiscard]] const QStringList &dayNames();

} // namespace ostrel
