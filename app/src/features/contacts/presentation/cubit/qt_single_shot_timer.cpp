/*
 * Keeps one callback for one QTimer: start() overwrites the callback and restarts the countdown,
 * so only the latest one can run.
 */
#include "features/contacts/presentation/cubit/qt_single_shot_timer.h"

namespace ostrel {

QtSingleShotTimer::QtSingleShotTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback may restart the timer: take it out first.
        std::function<void()> fire = std::move(m_fire);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly before
        // the callback can store a new one.
        m_fire = nullptr;
        if (fire)
            fire();
    });
}

void QtSingleShotTimer::start(std::chrono::milliseconds delay, std::function<void()> fire)
{
    m_fire = std::move(fire);
    m_timer.start(delay);
}

void QtSingleShotTimer::stop()
{
    m_timer.stop();
    m_fire = nullptr;
}

bool QtSingleShotTimer::isActive() const
{
    return m_timer.isActive();
}

std::unique_ptr<SingleShotTimer> SingleShotTimer::create()
{
    return std::make_unique<QtSingleShotTimer>();
}

} // namespace ostrel
