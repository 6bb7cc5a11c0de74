#pragma once

#include <QCoroTask>

namespace ostrel {

// Starts a task nobody waits for. Whatever it throws is logged here instead of being lost or
// reaching the event loop: a malformed answer from the service must never end the program.
void detach(QCoro::Task<void> task, const char *what = nullptr);

} // namespace ostrel
