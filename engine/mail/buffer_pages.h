#pragma once

#include <string>

namespace ostrel::engine {

// Hands the whole pages of `s`'s buffer past its end (and its terminating NUL) back to the
// system while the buffer stays allocated: a string that has shrunk inside a buffer of tens of
// megabytes then holds only what it still uses. The string stays valid; growing it again
// brings those pages back as zeros.
void releasePagesPastEnd(std::string &s);

} // namespace ostrel::engine
