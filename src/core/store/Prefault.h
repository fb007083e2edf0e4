#pragma once
// Fresh memory that is about to be filled whole (a records block, a texts chunk): its pages are
// made present in one system call instead of one page fault each, which costs far more on the
// way in. Where the system cannot, nothing happens and the pages fault in as they are touched.
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vostrel {

inline void prefault(void *p, std::size_t n)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);  // a refusal changes nothing
#else
    (void)p;
    (void)n;
#endif
}

} // namespace vostrel
