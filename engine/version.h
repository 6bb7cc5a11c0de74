/*
 * Declares the call that returns the engine's version text.
 */
#pragma once

#include <string_view>

namespace ostrel::engine {

[[nodiscard]] std::string_view engineVersion();

} // namespace ostrel::engine
