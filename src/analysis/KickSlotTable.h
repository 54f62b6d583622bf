#pragma once

#include "analysis/KickScopeSnapshot.h"
#include "engine/KickAnalysis.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** One cached kick: its analysis, its still picture and the name it was loaded under. Once a slot object
    has been published its analysis, snapshot, name and index never change; only `age` does. */
struct KickSlot
{
    std::unique_ptr<KickAnalysis> analysis;      // null in a slot that was never filled
    std::unique_ptr<KickScopeSnapshot> snapshot; // null when the analysis has no records
    std::string name;                            // built-in name such as "*808*" or a file path; compared exactly
    int age = 0;                                 // inserts since this slot was filled; message thread only
    int index = -1;                              // position in the table
};

/** The two threads that read the current kick besides the message thread. */
enum class KickReaderThread
{
    audio = 0,  // once per block: plays and steps the current analysis
    render = 1, // once per frame: reads the name, the root frequency and the snapshot
};

/**
 * The cache of 16 analysed kicks and the current one.
 *
 * Writer: the message thread, under the processor's state lock (`selectByName`, `insert`,
 * `setZoomRange`, `collectGarbage`). Readers: the audio thread once per block and the render thread once
 * per frame, each through `acquire`, which returns a `Lease` on the current slot for that block or frame.
 *
 * Publication: a slot is an immutable heap object. `insert` builds the new kick's snapshot (which plays
 * the new analysis with its own reader) before anything can see it, then puts a new slot object into the
 * table and stores its address into `published`, the one atomic that readers load. So no reader ever sees
 * a half-built kick, and no analysis is stepped by two threads: the message thread steps only an analysis
 * that nobody else can reach yet, and after publication only the audio thread steps it.
 *
 * Reclamation without waiting: the slot object that an insert replaces (with its analysis, snapshot and
 * name) goes to a retire list, stamped with both readers' marks. A reader's mark is a counter it bumps at
 * the start of a lease (then odd) and at its end (even again); only that reader writes it. A retired object
 * is freed by the message thread once, for each reader, its stamped mark was even (the reader held no lease
 * then, and every later lease loads the new slot) or the mark has moved on since (the lease that might hold
 * the object has ended). All these operations are sequentially consistent, which orders a reader's mark
 * store before its load of `published` and the writer's store of `published` before its loads of the marks.
 * The audio thread does two stores and one load per block: wait-free, and it never frees. The message thread
 * never waits: what cannot be freed yet stays on the list until a later `collectGarbage` (every
 * `selectByName` and `insert` runs one). The render thread may hold its lease while it waits for the message
 * thread; that only delays freeing.
 *
 * One lease per reader thread at a time. The table must outlive every lease; it is destroyed after the
 * audio and render threads have stopped.
 */
class KickSlotTable
{
public:
    static constexpr int numSlots = 16;
    static constexpr int snapshotColumns = 512;

    /** A reader's hold on the current slot, for one block or one frame. The objects it returns stay alive
        and unchanged (apart from the reader state and the snapshot's view and dirty flag) until it ends. */
    class Lease
    {
    public:
        Lease(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        /** The current slot, or null when no slot has been made current yet. */
        const KickSlot* slot() const noexcept { return kick; }
        /** The current slot's index, -1 for none. */
        int index() const noexcept { return kick != nullptr ? kick->index : -1; }
        /** The current analysis or null (no current slot, or a never-filled one). Only the audio thread may
            step its reader; others read its immutable fields. */
        KickAnalysis* analysis() const noexcept { return kick != nullptr ? kick->analysis.get() : nullptr; }
        /** The current snapshot or null (none current, or an analysis without records). */
        KickScopeSnapshot* snapshot() const noexcept { return kick != nullptr ? kick->snapshot.get() : nullptr; }
        /** The current kick's name; empty when there is none. */
        const std::string& name() const noexcept;
        /** The current kick's root frequency in Hz; 0 when there is none. */
        double rootFrequency() const noexcept;

    private:
        friend class KickSlotTable;
        Lease(KickSlotTable* owner, int readerIndex, const KickSlot* current) noexcept;

        KickSlotTable* table;
        int reader;
        const KickSlot* kick;
    };

    /** An empty table; `engineRate` points at the processor's engine rate, with which snapshots are built. */
    explicit KickSlotTable(const double* engineRate);
    ~KickSlotTable();
    KickSlotTable(const KickSlotTable&) = delete;
    KickSlotTable& operator=(const KickSlotTable&) = delete;

    /** Message thread: makes the first slot named exactly `name` current (an empty name finds a slot that
        was never filled) and re-applies the zoom range to its snapshot; false when no slot has that name. */
    bool selectByName(const std::string& name);

    /** Message thread: takes over `analysis` (leaving the pointer empty), builds its snapshot, puts it into
        the slot inserted longest ago under `name` and makes it current. Always true. */
    bool insert(const std::string& name, std::unique_ptr<KickAnalysis>& analysis);

    /** Message thread: stores the scope's zoom range and applies it to the current snapshot, if any. */
    void setZoomRange(float lo, float hi);

    /** Message thread: frees the retired slot objects that no reader can still hold. Never waits. */
    void collectGarbage();

    /** Audio thread (once per block) or render thread (once per frame): the current slot for the lease's
        lifetime. Wait-free. */
    Lease acquire(KickReaderThread reader) noexcept;

    /** Message thread: the current index, -1 for none. */
    int current() const noexcept { return currentIndex; }
    /** Message thread: the current slot, or null for none. */
    const KickSlot* currentSlot() const noexcept;
    /** Message thread: slot i (0..15) as it stands. */
    const KickSlot& slot(int i) const noexcept { return *slots[(std::size_t) i]; }
    /** Message thread: how many replaced slot objects are waiting to be freed. */
    std::size_t retiredCount() const noexcept { return retired.size(); }

    const double* rate;   // the engine rate at which snapshots are built
    float zoomLo = 0.0f;  // the scope's zoom range; message thread only
    float zoomHi = 1.0f;

private:
    static constexpr int numReaders = 2;

    struct Retired
    {
        std::unique_ptr<KickSlot> slot;
        std::array<std::uint64_t, numReaders> marks;
    };

    void publish(int index) noexcept;
    void retire(std::unique_ptr<KickSlot> old);
    void endLease(int reader) noexcept;

    int currentIndex = -1;                                 // message thread's own view of the current slot
    std::array<std::unique_ptr<KickSlot>, numSlots> slots; // message thread only
    std::atomic<const KickSlot*> published { nullptr };    // message thread stores, readers load
    std::array<std::atomic<std::uint64_t>, numReaders> readerMarks {}; // each written by its reader only
    std::vector<Retired> retired;                          // message thread only
};
