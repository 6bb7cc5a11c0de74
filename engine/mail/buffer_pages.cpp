/*
 * Narrows a string's unused tail to whole pages and, on Linux, advises the kernel to drop them;
 * elsewhere it does nothing.
 */
#include "engine/mail/buffer_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrel::engine {

void releasePagesPastEnd(std::string &s)
{
#ifdef __linux__
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(s.data());
    // Rounds up while the end rounds down: with 4096-byte pages, base 4096, size 5000 and capacity
    // 20000, the range is 12288 to 20480.
    const std::uintptr_t from = (base + s.size() + 1 + page - 1) & ~(page - 1);
    const std::uintptr_t to = (base + s.capacity()) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#else
    (void)s;
#endif
}

} // namespace ostrel::engine
