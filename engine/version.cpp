/*
 * Gives the engine's version as a view of a string literal.
 */
#include "engine/version.h"

namespace ostrel::engine {

std::string_view engineVersion()
{
    return "0.1.0";
}

} // namespace ostrel::engine
