#pragma once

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
};

[[nodiscard]] std::unique_ptr<Notifier> createNotifier();

} // namespace ostrel
