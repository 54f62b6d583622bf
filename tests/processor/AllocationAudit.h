#pragma once

#include <cstddef>
#include <string>
#include <vector>

/**
 * Counts heap allocations, frees and lock attempts made by one thread inside an audited region.
 *
 * The counting comes from interposed definitions of the C allocator (malloc, calloc, realloc, free,
 * posix_memalign, aligned_alloc, memalign), of every replaceable operator new and delete, and of the
 * POSIX mutex, read-write lock and spin lock acquisitions (AllocationAudit.cpp). They forward to the C
 * library at once, and count only while the calling thread is inside a region, so the rest of the
 * program runs exactly as without them.
 *
 * Only on glibc and without AddressSanitizer, ThreadSanitizer or MemorySanitizer, which own the
 * allocator themselves; elsewhere `isAvailable` is false and nothing is counted.
 */
namespace AllocationAudit
{
struct Report
{
    std::size_t allocations = 0;   // malloc-family calls and operator new
    std::size_t deallocations = 0; // free and operator delete of non-null pointers
    std::size_t locks = 0;         // mutex, read-write lock and spin lock attempts, try-locks included
    const char* firstCall = nullptr; // the function of the first counted call, null when nothing was counted
    std::vector<void*> firstStack;   // its return addresses, innermost first

    bool clean() const noexcept { return allocations == 0 && deallocations == 0 && locks == 0; }

    /** The first counted call with its symbolised call stack (slow: runs addr2line); empty when clean. */
    std::string describeFirst() const;
};

/** Whether this build interposes the allocator and the locks. */
bool isAvailable() noexcept;

/** Starts counting the calling thread's calls, from zero. Regions do not nest. */
void beginRegion() noexcept;

/** Stops counting on the calling thread and returns what the region did. Allocates, outside the region. */
Report endRegion();
} // namespace AllocationAudit
