#pragma once

#include "analysis/ScopeColumnStats.h"
#include "engine/ScopeEntries.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The live reader sums four columns at once with SSE2 where the target has it (every x86-64 target).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZARN_SCOPE_SSE2 1
#else
#define ZARN_SCOPE_SSE2 0
#endif

/** The displayed window of a ring or a snapshot. Always loaded and stored as one 64-bit atomic, so a
    reader never pairs the offset of one view with the column width of another. */
struct ScopeView
{
    int startOffset = 0;            // entries between the newest entry and the view's right edge
    float samplesPerColumn = 1.0f;  // entries per display column, at least 1
};

static_assert(sizeof(ScopeView) == 8, "ScopeView must fit one 64-bit atomic");
static_assert(std::atomic<ScopeView>::is_always_lock_free, "ScopeView must be a lock-free atomic");

/** Applies the minimum view width w to a range of fractions: a narrower range grows to the right, and a
    range pushed past 1 is shifted back to end at 1. Float arithmetic throughout. */
inline void widenViewRange(float& lo, float& hi, float minWidth) noexcept
{
    if (hi - lo < minWidth)
    {
        hi = lo + minWidth;
        if (hi > 1.0f)
        {
            lo = lo - (hi - 1.0f);
            hi = 1.0f;
        }
    }
}

/** The start offset for a product (1 - hi) x length: truncated, a negative or NaN product giving 0 and a
    product beyond the int range the largest int. */
inline int viewOffsetFromProduct(double product) noexcept
{
    if (! (product > 0.0))
        return 0;
    return product >= 2147483647.0 ? 2147483647 : (int) product;
}

/**
 * The lock-free ring of per-host-sample scope entries: the audio thread appends a block at a time, the
 * scope's render thread reads the newest entries for the live picture.
 *
 * Threads and the single writer: only the audio thread (`push`) writes entries, `writeIndex`,
 * `silentCount` and `missed`. A click that resumes a frozen scope (`toggleFreeze`, message thread) does
 * not write the silent gap itself: it raises `resumePending` and then `running`, and the audio thread's
 * next `push` writes the missed entries as silent pairs before its own block. So a block that was already
 * being written when the scope froze can never overlap the gap, and `missed` has one writer.
 * Entries are plain floats published by the store of `writeIndex` after them; the render thread loads
 * `writeIndex` before it reads entries and only reads entries older than it.
 */
struct ScopeRingBuffer
{
    /** Builds the ring in its initial state and allocates both entry arrays, once. `engineRate` points at
        the processor's engine rate, read when a resumed scope's silence is capped. */
    explicit ScopeRingBuffer(const double* engineRate);

    /** Audio thread, once per block: appends n entry pairs (or only counts them while frozen). */
    void push(const KickScopeEntry* kick, const BassScopeEntry* bass, std::uint64_t n) noexcept;

    /** Message or render thread: sets the live view from fractions of the full view (1 = newest entry) and
        moves the reader one screen back from the view's right edge; a negative lo or hi keeps the view. */
    void setViewRange(float lo, float hi) noexcept;

    /** Message thread: freezes a running scope or resumes a frozen one. */
    void toggleFreeze() noexcept;

    /** Render thread, once per frame: summarises the whole columns of entries that arrived since the last
        read (at most one screen back from the view's right edge) into `columns`, moves `readIndex` past
        them and returns how many were written (0 to 512). Stores trunc(samplesPerColumn) of the view it
        used into `samplesPerColumnInt` (when not null) before reading. No allocation, lock or system call. */
    int readColumns(ScopeColumnStats (&columns)[scopeColumnCount], int* samplesPerColumnInt) noexcept;

    const double* rate;              // engine rate; read by the audio thread when it writes a resume's gap
    double resumeHoldSeconds = 0.15; // live picture kept at least this long after a resume
    int viewLength = 131072;         // entries in the full view; also the silence that shows the still picture
    int numColumns = 512;
    int capacity = 524288;           // four full views
    std::vector<KickScopeEntry> kickEntries;
    std::vector<BassScopeEntry> bassEntries;

    // Every store below is sequentially consistent.
    std::atomic<int> writeIndex { 0 };     // written by the audio thread after the entries it publishes
    std::atomic<int> readIndex { 0 };      // render thread (live reads, switch to live) and message thread (zoom)
    std::atomic<bool> running { true };    // message thread; read by the audio thread at each push
    std::atomic<int> silentCount { 131073 }; // audio thread; read by the render thread
    std::atomic<int> missed { 0 };         // audio thread only: pairs not written while frozen
    std::atomic<bool> resumePending { false }; // message thread raises it before `running`; audio thread clears it
    std::atomic<ScopeView> view { ScopeView {} }; // message thread (zoom), render thread (switch to live)

private:
    /** One column of a live read: its first entry, the entries it reads and the entries it planned. */
    struct ColumnPlan
    {
        int first;
        int count;
        int planned;
    };

#if ZARN_SCOPE_SSE2
    /** Sums columns c..c+3 of the plan into `columns`; false (nothing written) when one of them reaches the
        ring's last entry. */
    bool readFourColumns(int c, ScopeColumnStats (&columns)[scopeColumnCount]) noexcept;
#endif

    ColumnPlan columnPlan[scopeColumnCount] {}; // render thread only: the plan of the present read
};
