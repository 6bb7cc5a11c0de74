#pragma once

#include "features/notifications/domain/notifier.h"

namespace ostrel {

// Freedesktop notifications over the session bus.
class LocalNotifier : public Notifier
{
public:
    QCoro::Task<void> init() override;
    void show(const NewMailNotice &notice) override;

    [[nodiscard]] bool available() const { return m_available; }

private:
    bool m_available = false;
};

} // namespace ostrel
