#pragma once

#include "features/contacts/presentation/cubit/single_shot_timer.h"

#include <QTimer>

namespace ostrel {

// SingleShotTimer on a QTimer of the UI thread.
class QtSingleShotTimer : public SingleShotTimer
{
public:
    QtSingleShotTimer();

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    [[nodiscard]] bool isActive() const override;

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace ostrel
