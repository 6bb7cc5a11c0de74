#pragma once

#include "engine/mail/remote_images.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace ostrel::engine {

// Runs the remote-image filter for a request on a small pool of its own, within a time budget.
// The parser cannot be interrupted: past the budget (or with the pool's queue full) the reader
// gets the message's text at once, and the parse finishes on the pool and is dropped. The byte
// and depth limits keep every parse finite; this keeps one message from holding a request, and
// a burst of them from taking every thread.
class HtmlFilterPool
{
public:
    static constexpr std::size_t kThreads = 2;
    static constexpr std::size_t kMaxPending = 16;
    static constexpr std::chrono::seconds kBudget{5};

    [[nodiscard]] static RemoteImageResult filter(const std::string &html, bool keep,
                                                  std::chrono::milliseconds budget = kBudget);
};

} // namespace ostrel::engine
