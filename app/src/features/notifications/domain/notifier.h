#pragma once

#include "features/notifications/domain/entities/new_mail_notice.h"

#include <QCoroTask>

#include <memory>

namespace ostrel {

// Desktop notifications of new mail.
class Notifier
{
public:
    virtual ~Notifier() = default;
    // Never fails: its own failures are logged with the "Notifier.init: " prefix.
    virtual QCoro::Task<void> init() = 0;
    // Shows one notice. Never fails: its failures are logged with the "Notifier.show: " prefix.
    virtual void show(const NewMailNotice &notice) = 0;
};

[[nodiscard]] std::unique_ptr<Notifier> createNotifier();

} // namespace ostrel
