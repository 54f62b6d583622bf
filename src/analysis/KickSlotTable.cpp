#include "analysis/KickSlotTable.h"

#include <cassert>

namespace
{
const std::string noName;
}

// ---------------------------------------------------------------------------------------------------------
// Lease

KickSlotTable::Lease::Lease(KickSlotTable* owner, int readerIndex, const KickSlot* current) noexcept
    : table(owner), reader(readerIndex), kick(current)
{
}

KickSlotTable::Lease::Lease(Lease&& other) noexcept : table(other.table), reader(other.reader), kick(other.kick)
{
    other.table = nullptr;
    other.kick = nullptr;
}

KickSlotTable::Lease::~Lease()
{
    if (table != nullptr)
        table->endLease(reader);
}

const std::string& KickSlotTable::Lease::name() const noexcept
{
    return kick != nullptr ? kick->name : noName;
}

double KickSlotTable::Lease::rootFrequency() const noexcept
{
    return kick != nullptr && kick->analysis != nullptr ? kick->analysis->rootFrequency : 0.0;
}

// ---------------------------------------------------------------------------------------------------------
// Table

KickSlotTable::KickSlotTable(const double* engineRate) : rate(engineRate)
{
    for (int i = 0; i < numSlots; ++i)
    {
        slots[(std::size_t) i] = std::make_unique<KickSlot>();
        slots[(std::size_t) i]->index = i;
    }
}

KickSlotTable::~KickSlotTable()
{
    for ([[maybe_unused]] const auto& mark : readerMarks)
        assert(mark.load() % 2 == 0 && "a lease outlived the kick slot table");
}

bool KickSlotTable::selectByName(const std::string& name)
{
    // Every kick load comes through here first, so this is where retired kicks are normally freed.
    collectGarbage();

    for (int i = 0; i < numSlots; ++i)
    {
        KickSlot& candidate = *slots[(std::size_t) i];
        if (candidate.name != name)
            continue;

        if (candidate.snapshot != nullptr)
        {
            // Dirty even when the view does not change, so the scope reads the still picture again.
            candidate.snapshot->dirty.store(true);
            candidate.snapshot->setViewRange(zoomLo, zoomHi);
        }
        publish(i);
        return true;
    }
    return false;
}

bool KickSlotTable::insert(const std::string& name, std::unique_ptr<KickAnalysis>& analysis)
{
    // The slot inserted longest ago; among equal ages the lowest index.
    int victim = 0;
    for (int i = 1; i < numSlots; ++i)
        if (slots[(std::size_t) i]->age > slots[(std::size_t) victim]->age)
            victim = i;

    for (auto& s : slots)
        ++s->age;

    // The whole new slot is built here, where no other thread can reach it. Building the snapshot plays the
    // analysis with its own reader and leaves that reader where the run ended.
    auto fresh = std::make_unique<KickSlot>();
    fresh->analysis = analysis != nullptr ? std::move(analysis) : std::make_unique<KickAnalysis>();
    analysis.reset();
    if (! fresh->analysis->records.empty())
    {
        fresh->snapshot = std::make_unique<KickScopeSnapshot>();
        buildKickSnapshot(*fresh->snapshot, *fresh->analysis, *rate, snapshotColumns);
        fresh->snapshot->setViewRange(zoomLo, zoomHi);
    }
    fresh->name = name;
    fresh->age = 0;
    fresh->index = victim;

    // Readers may still hold the slot object being replaced (when it is, or was, current): it is retired,
    // not freed, and the new one becomes current with the last store.
    std::unique_ptr<KickSlot> old = std::move(slots[(std::size_t) victim]);
    slots[(std::size_t) victim] = std::move(fresh);
    publish(victim);
    retire(std::move(old));
    collectGarbage();
    return true;
}

void KickSlotTable::setZoomRange(float lo, float hi)
{
    zoomLo = lo;
    zoomHi = hi;
    if (const KickSlot* s = currentSlot(); s != nullptr && s->snapshot != nullptr)
        s->snapshot->setViewRange(lo, hi);
}

const KickSlot* KickSlotTable::currentSlot() const noexcept
{
    return currentIndex < 0 ? nullptr : slots[(std::size_t) currentIndex].get();
}

void KickSlotTable::publish(int index) noexcept
{
    currentIndex = index;
    published.store(slots[(std::size_t) index].get()); // seq_cst: before the marks that a retire stamps
}

void KickSlotTable::retire(std::unique_ptr<KickSlot> old)
{
    // Stamped after the object left the table and `published`: a reader whose mark is even here starts any
    // later lease with a load that can no longer return it.
    Retired r { std::move(old), {} };
    for (int i = 0; i < numReaders; ++i)
        r.marks[(std::size_t) i] = readerMarks[(std::size_t) i].load();
    retired.push_back(std::move(r));
}

void KickSlotTable::collectGarbage()
{
    auto stillHeld = [this](const Retired& r)
    {
        for (int i = 0; i < numReaders; ++i)
        {
            const std::uint64_t stamped = r.marks[(std::size_t) i];
            if (stamped % 2 == 1 && readerMarks[(std::size_t) i].load() == stamped)
                return true; // that reader is still in the lease it was in when the object was retired
        }
        return false;
    };

    std::size_t kept = 0;
    for (std::size_t i = 0; i < retired.size(); ++i)
        if (stillHeld(retired[i]))
            retired[kept++] = std::move(retired[i]);
    retired.erase(retired.begin() + (std::ptrdiff_t) kept, retired.end());
}

KickSlotTable::Lease KickSlotTable::acquire(KickReaderThread reader) noexcept
{
    const int r = (int) reader;
    auto& mark = readerMarks[(std::size_t) r];
    const std::uint64_t m = mark.load(std::memory_order_relaxed); // this thread is the only writer
    assert(m % 2 == 0 && "one lease per reader thread at a time");

    // Announce the lease before loading the slot (both seq_cst), so that a writer that stamps an even mark
    // has published before this load.
    mark.store(m + 1);
    return Lease(this, r, published.load());
}

void KickSlotTable::endLease(int reader) noexcept
{
    auto& mark = readerMarks[(std::size_t) reader];
    // Releases every access of the lease to the writer that sees the new mark.
    mark.store(mark.load(std::memory_order_relaxed) + 1);
}
