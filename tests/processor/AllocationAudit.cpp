/*
 * Replaces glibc's allocator entry points, C++ operator new and delete, and the pthread lock
 * functions with wrappers that count calls made on the current thread between beginRegion and
 * endRegion. Each wrapper calls note, which updates a constant-initialised thread-local record and
 * captures the name and backtrace of the first call only, then forwards the call to glibc or, for
 * locks, to the next definition found through dlsym. endRegion copies the record into a Report,
 * and describeFirst resolves that stack through dladdr or addr2line. Under a sanitizer, or outside
 * glibc, the stubs at the end report that the audit is unavailable and return empty reports.
 */
#include "AllocationAudit.h"

// The sanitizers replace the allocator themselves; a second replacement here would bypass their
// bookkeeping, so they get the counting-free build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZARN_AUDIT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC marks sanitizer builds with these macros instead of __has_feature.
#define ZARN_AUDIT_SANITIZED 1
#endif

#if defined(__GLIBC__) && ! defined(ZARN_AUDIT_SANITIZED)

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <new>
#include <pthread.h>

// glibc's own allocator entry points: the definitions below replace the public names (glibc supports
// replacing malloc this way, its internal calls included) and forward here.
extern "C"
{
// These are glibc's internal names, so forwarding to them cannot loop back into the replacements
// below.
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* pointer, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void __libc_free (void* pointer);
}

namespace
{
enum class Kind
{
    allocation,
    deallocation,
    lock
};

// Only the innermost 32 frames of the first offending call are kept.
constexpr int maxFrames = 32;

/** One thread's audit state. Constant-initialised, so touching it never allocates: it is read inside
    malloc itself, on every thread, from before main until after it. */
struct ThreadAudit
{
    // The record counts only while active is true, that is, between beginRegion and endRegion on
    // this thread.
    bool active;
    bool inHook; // set while the hook records, so the stack capture's own calls are not counted
    std::size_t allocations;
    std::size_t deallocations;
    std::size_t locks;
    // Points at the string literal passed to note, so storing it needs no copy and no allocation.
    const char* firstName;
    int firstFrameCount;
    void* firstFrames[maxFrames];
};

// Zero-initialised through {}, so no constructor runs when a thread first touches it.
thread_local ThreadAudit audit {};

inline void note (Kind kind, const char* name) noexcept
{
    ThreadAudit& a = audit;
    // Returns early when auditing is off, and also when note is re-entered because backtrace
    // itself allocated or took a lock.
    if (! a.active || a.inHook)
        return;

    a.inHook = true;
    switch (kind)
    {
        case Kind::allocation: ++a.allocations; break;
        case Kind::deallocation: ++a.deallocations; break;
        case Kind::lock: ++a.locks; break;
    }
    // Only the first event of a region keeps a name and a stack, so the cost of backtrace is paid
    // once per region.
    if (a.firstName == nullptr)
    {
        a.firstName = name;
        a.firstFrameCount = backtrace (a.firstFrames, maxFrames);
    }
    a.inHook = false;
}

bool isPowerOfTwo (std::size_t x) noexcept
{
    return x != 0 && (x & (x - 1)) == 0;
}

void* newOrThrow (std::size_t size, std::size_t alignment)
{
    // A zero-byte request is raised to one byte, so that each new still returns a distinct
    // pointer.
    if (size == 0)
        size = 1;
    for (;;)
    {
        // Plain new passes alignment 0, which takes the malloc path. Only alignments above
        // max_align_t need memalign.
        void* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);
        if (p != nullptr)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        // Follows the operator new contract: the handler may free memory and the allocation is
        // retried, and with no handler installed the call throws.
        handler();
    }
}

void* newOrNull (std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return newOrThrow (size, alignment);
    }
    catch (...)
    {
        // Also catches anything the new handler throws, so the nothrow forms return null instead.
        return nullptr;
    }
}

/** The C library's definition of a lock function, looked up once. dlsym allocates nothing and takes
    only the dynamic linker's internal locks, which are not these interposed names. */
template <typename Function>
Function realFunction (std::atomic<Function>& slot, const char* name) noexcept
{
    Function f = slot.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT skips this module and finds the C library's definition. Two threads racing
        // here only repeat the lookup and store the same address.
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (f, std::memory_order_release);
    }
    return f;
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// The C allocator
// ---------------------------------------------------------------------------------------------------
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    note (Kind::allocation, "malloc");
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    note (Kind::allocation, "calloc");
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) noexcept
{
    // Every realloc counts as an allocation, including a shrink or a call with a null pointer.
    note (Kind::allocation, "realloc");
    return __libc_realloc (pointer, size);
}

void free (void* pointer) noexcept
{
    // free(nullptr) does nothing, so it is not counted.
    if (pointer != nullptr)
        note (Kind::deallocation, "free");
    __libc_free (pointer);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    note (Kind::allocation, "memalign");
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    // The call is counted before its arguments are checked, so even a rejected request shows up.
    // For example, an alignment of 24 is not a power of two and returns EINVAL.
    note (Kind::allocation, "posix_memalign");
    if (alignment % sizeof (void*) != 0 || ! isPowerOfTwo (alignment))
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    note (Kind::allocation, "aligned_alloc");
    if (! isPowerOfTwo (alignment))
    {
        // Follows the C convention for aligned_alloc: errno is set and null is returned.
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign (alignment, size);
}
}

// ---------------------------------------------------------------------------------------------------
// operator new and delete (they also reach malloc, but a replacement by the C++ library or an inlined
// allocator could bypass it, so they are counted at their own entry)
// ---------------------------------------------------------------------------------------------------
void* operator new (std::size_t size)
{
    note (Kind::allocation, "operator new");
    return newOrThrow (size, 0);
}

void* operator new[] (std::size_t size)
{
    note (Kind::allocation, "operator new[]");
    return newOrThrow (size, 0);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms are counted even when they end up returning null.
    note (Kind::allocation, "operator new");
    return newOrNull (size, 0);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    note (Kind::allocation, "operator new[]");
    return newOrNull (size, 0);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    note (Kind::allocation, "operator new (aligned)");
    return newOrThrow (size, (std::size_t) alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    note (Kind::allocation, "operator new[] (aligned)");
    return newOrThrow (size, (std::size_t) alignment);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note (Kind::allocation, "operator new (aligned)");
    return newOrNull (size, (std::size_t) alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note (Kind::allocation, "operator new[] (aligned)");
    return newOrNull (size, (std::size_t) alignment);
}

namespace
{
void deleteCounted (void* pointer, const char* name) noexcept
{
    if (pointer != nullptr)
        note (Kind::deallocation, name);
    // Memory from the operator new replacements comes from __libc_malloc or __libc_memalign, so
    // __libc_free releases it directly.
    __libc_free (pointer);
}
} // namespace

void operator delete (void* p) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p) noexcept { deleteCounted (p, "operator delete[]"); }
void operator delete (void* p, std::size_t) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p, std::size_t) noexcept { deleteCounted (p, "operator delete[]"); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteCounted (p, "operator delete[]"); }
void operator delete (void* p, std::align_val_t) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteCounted (p, "operator delete[]"); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { deleteCounted (p, "operator delete[]"); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteCounted (p, "operator delete"); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    deleteCounted (p, "operator delete[]");
}

// ---------------------------------------------------------------------------------------------------
// Locks: every acquisition attempt counts, try-locks included (a try-lock that fails on the audio
// thread still means a lock is shared with another thread).
// ---------------------------------------------------------------------------------------------------
namespace
{
template <typename Function, typename... Args>
int lockCounted (const char* name, std::atomic<Function>& real, Args... args) noexcept
{
    // Counting happens before the real call, so a try-lock that fails still counts.
    note (Kind::lock, name);
    return realFunction (real, name) (args...);
}
} // namespace

// Defines an extern C wrapper with the exact signature of the pthread function. #name is used both
// as the label in the report and as the symbol passed to dlsym, and each wrapper keeps its own
// cached pointer.
#define ZARN_AUDITED_LOCK(name, params, ...)                          \
    int name params noexcept                                          \
    {                                                                 \
        static std::atomic<int (*) params noexcept> real { nullptr }; \
        return lockCounted (#name, real, __VA_ARGS__);                \
    }

extern "C"
{
// Each lock function interposed here keeps its libc name, so calls from every module in the
// process reach the wrapper.
ZARN_AUDITED_LOCK (pthread_mutex_lock, (pthread_mutex_t * m), m)
ZARN_AUDITED_LOCK (pthread_mutex_trylock, (pthread_mutex_t * m), m)
ZARN_AUDITED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t* __restrict m, const timespec* __restrict t), m, t)
ZARN_AUDITED_LOCK (pthread_mutex_clocklock, (pthread_mutex_t* __restrict m, clockid_t c, const timespec* __restrict t),
                   m, c, t)
ZARN_AUDITED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t * l), l)
ZARN_AUDITED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t * l), l)
ZARN_AUDITED_LOCK (pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), l)
ZARN_AUDITED_LOCK (pthread_rwlock_trywrlock, (pthread_rwlock_t * l), l)
ZARN_AUDITED_LOCK (pthread_rwlock_timedrdlock, (pthread_rwlock_t* __restrict l, const timespec* __restrict t), l, t)
ZARN_AUDITED_LOCK (pthread_rwlock_timedwrlock, (pthread_rwlock_t* __restrict l, const timespec* __restrict t), l, t)
ZARN_AUDITED_LOCK (pthread_rwlock_clockrdlock,
                   (pthread_rwlock_t* __restrict l, clockid_t c, const timespec* __restrict t), l, c, t)
ZARN_AUDITED_LOCK (pthread_rwlock_clockwrlock,
                   (pthread_rwlock_t* __restrict l, clockid_t c, const timespec* __restrict t), l, c, t)
ZARN_AUDITED_LOCK (pthread_spin_lock, (pthread_spinlock_t * l), l)
ZARN_AUDITED_LOCK (pthread_spin_trylock, (pthread_spinlock_t * l), l)
}

#undef ZARN_AUDITED_LOCK

// ---------------------------------------------------------------------------------------------------
// Regions
// ---------------------------------------------------------------------------------------------------
namespace
{
/** A readable name for a return address: the dynamic symbol if the module exports one, else what
    addr2line finds in the module's own symbol table (the test program exports almost nothing). */
std::string describeFrame (void* address)
{
    Dl_info info {};
    // An address that belongs to no loaded module is shown as "?".
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return "?";

    std::string name;
    if (info.dli_sname != nullptr)
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
        name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        // This free goes through the replacement above, so it is counted only if a region is
        // active on this thread.
        free (demangled);
    }
    else
    {
        // A return address points after the call; one byte back stays inside the calling function.
        const auto offset = (std::uintptr_t) address - (std::uintptr_t) info.dli_fbase - 1;
        char hex[32];
        std::snprintf (hex, sizeof (hex), "0x%zx", (std::size_t) offset);
        // For example, an address at base + 0x1234 gives an offset of 0x1233. addr2line prints the
        // function name on its first line, and that line is all that is kept.
        const std::string command = "addr2line -Cfe '" + std::string (info.dli_fname) + "' " + hex + " 2>/dev/null";
        if (FILE* pipe = popen (command.c_str(), "r"))
        {
            char line[1024];
            if (std::fgets (line, sizeof (line), pipe) != nullptr)
                name = std::string (line, std::strcspn (line, "\n"));
            pclose (pipe);
        }
        if (name.empty() || name == "??")
            name = std::string ("+") + hex;
    }
    return name + " (" + info.dli_fname + ")";
}
} // namespace

std::string AllocationAudit::Report::describeFirst() const
{
    // An empty string means the region recorded no allocation, deallocation or lock.
    if (firstCall == nullptr)
        return {};
    std::string text = std::string (firstCall) + ", called from:\n";
    for (void* frame : firstStack)
        text += "  " + describeFrame (frame) + "\n";
    return text;
}

bool AllocationAudit::isAvailable() noexcept
{
    return true;
}

void AllocationAudit::beginRegion() noexcept
{
    // The first stack capture loads the unwinder, which allocates: do it here, outside the region.
    static thread_local bool unwinderLoaded = false;
    if (! unwinderLoaded)
    {
        void* frame[1];
        // Capturing one frame here makes the unwinder's one-time allocation happen before the
        // region starts, so it is not counted against the code being audited.
        backtrace (frame, 1);
        unwinderLoaded = true;
    }

    ThreadAudit& a = audit;
    a.allocations = 0;
    a.deallocations = 0;
    a.locks = 0;
    a.firstName = nullptr;
    a.firstFrameCount = 0;
    // These compiler fences keep the counter resets from moving past the point where active is
    // set, and keep the audited code from moving ahead of it.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    a.active = true;
    std::atomic_signal_fence (std::memory_order_seq_cst);
}

AllocationAudit::Report AllocationAudit::endRegion()
{
    std::atomic_signal_fence (std::memory_order_seq_cst);
    ThreadAudit& a = audit;
    // Auditing stops before the report is built, because assigning firstStack allocates and would
    // otherwise count against the region.
    a.active = false;
    std::atomic_signal_fence (std::memory_order_seq_cst);

    Report report;
    report.allocations = a.allocations;
    report.deallocations = a.deallocations;
    report.locks = a.locks;
    report.firstCall = a.firstName;
    report.firstStack.assign (a.firstFrames, a.firstFrames + a.firstFrameCount);
    return report;
}

#else

bool AllocationAudit::isAvailable() noexcept
{
    // A false result lets callers skip allocation checks in builds where nothing is counted.
    return false;
}

void AllocationAudit::beginRegion() noexcept {}

AllocationAudit::Report AllocationAudit::endRegion()
{
    // Returns all-zero counts with no first call recorded.
    return {};
}

std::string AllocationAudit::Report::describeFirst() const
{
    return {};
}

#endif
