#include "analysis/ScopeRingBuffer.h"

#include <algorithm>
#include <cmath>

ScopeRingBuffer::ScopeRingBuffer(const double* engineRate)
    : rate(engineRate),
      kickEntries((std::size_t) capacity),
      bassEntries((std::size_t) capacity)
{
}

void ScopeRingBuffer::push(const KickScopeEntry* kick, const BassScopeEntry* bass, std::uint64_t n) noexcept
{
    if (! running.load())
    {
        const auto total = (std::uint64_t) missed.load() + n;
        missed.store((int) std::min(total, (std::uint64_t) viewLength));
        return;
    }

    int i = writeIndex.load();

    // A resume since the last push: the frozen time goes into the ring as silence, written here so that the
    // audio thread stays the only writer of the entries.
    if (resumePending.exchange(false))
    {
        const int gap = std::min(missed.load(), viewLength);
        for (int k = 0; k < gap; ++k)
        {
            kickEntries[(std::size_t) i] = KickScopeEntry {};
            bassEntries[(std::size_t) i] = BassScopeEntry {};
            if (++i == capacity)
                i = 0;
        }
        writeIndex.store(i);

        // The gap counts as silence, but at least resumeHoldSeconds of further silence must follow before
        // the scope leaves the live picture.
        const double hold = std::trunc(resumeHoldSeconds * *rate);
        const int cap = (int) std::max(0.0, (double) viewLength - hold);
        silentCount.store(std::min(silentCount.load() + gap, cap));
        missed.store(0);
    }

    bool silent = true;
    for (std::uint64_t k = 0; k < n; ++k)
    {
        kickEntries[(std::size_t) i] = kick[k];
        bassEntries[(std::size_t) i] = bass[k];
        if (++i == capacity)
            i = 0;

        // Only the mono value is tested, so L = -R is silent; a NaN compares unequal and is not.
        if (silent)
            silent = (kick[k].left + kick[k].right) * 0.5f == 0.0f && bass[k].sample == 0.0f;
    }

    writeIndex.store(i);

    if (silent)
        silentCount.store((int) std::min((std::uint64_t) silentCount.load() + n, (std::uint64_t) viewLength + 1));
    else
        silentCount.store(0);
}

void ScopeRingBuffer::setViewRange(float lo, float hi) noexcept
{
    const bool valid = lo >= 0.0f && hi >= 0.0f;
    widenViewRange(lo, hi, (float) numColumns / (float) viewLength);

    ScopeView next = view.load();
    if (valid)
    {
        // 1 - hi is rounded to float, the product with the view length is taken in double.
        next.startOffset = viewOffsetFromProduct((double) (1.0f - hi) * (double) viewLength);
        next.samplesPerColumn = std::max(1.0f, (hi - lo) * (float) viewLength / (float) numColumns);
    }
    view.store(next);

    // Clamped to the ring first: no view, however odd its numbers, can make the subtraction overflow.
    const float screen = std::min(std::ceil((float) numColumns * next.samplesPerColumn), (float) capacity);
    long long reader = (long long) writeIndex.load() - next.startOffset - (long long) screen - 1;
    if (reader < 0)
        reader = (reader % capacity + capacity) % capacity; // as adding capacity until it is not negative
    readIndex.store((int) reader);
}

void ScopeRingBuffer::toggleFreeze() noexcept
{
    if (running.load())
    {
        running.store(false);
        return;
    }

    // Raised before `running`: a push that sees the ring running again also sees the pending gap.
    resumePending.store(true);
    running.store(true);
}

int ScopeRingBuffer::readColumns(ScopeColumnStats (&columns)[scopeColumnCount], int* samplesPerColumnInt) noexcept
{
    // Everything taken from the shared fields is brought into range first, so that a torn or odd view (or
    // an index stored by another thread) can never make the read leave the ring.
    const int size = capacity;
    auto wrap = [size](long long position) noexcept
    {
        position %= size;
        return (int) (position < 0 ? position + size : position);
    };

    const ScopeView v = view.load(); // one 64-bit load: offset and width of the same view
    const int s = v.startOffset < 0 ? 0 : std::min(v.startOffset, size - 1);
    const float w = clampColumnWidth(v.samplesPerColumn, (float) size);
    if (samplesPerColumnInt != nullptr)
        *samplesPerColumnInt = (int) w;

    // writeIndex before any entry: every entry before end was published by the audio thread's store.
    const int end = wrap((long long) writeIndex.load() - s);
    int start = wrap((long long) readIndex.load() + 1);
    int available = wrap((long long) end - start);

    const int q = std::clamp(numColumns, 0, scopeColumnCount);
    if ((float) available / w > (float) q)
    {
        // More than a screen is waiting: the scope fell behind, so it skips to the newest screen.
        start = wrap((long long) end - (long long) std::ceil((float) q * w));
        available = wrap((long long) end - start);
    }

    const int n = std::min(q, (int) ((float) available / w));

    int position = start;
    if (n > 0)
    {
        const KickScopeEntry* kick = kickEntries.data();
        const BassScopeEntry* bass = bassEntries.data();
        ScopeColumnPlanner planner(w);
        int remaining = available;
        for (int c = 0; c < n; ++c)
        {
            const int planned = planner.next();
            // The planned counts of n columns never exceed what is available; the limit only makes sure.
            const int count = std::min(planned, remaining);
            ScopeColumnAccumulator column;
            for (int k = 0; k < count; ++k)
            {
                const KickScopeEntry& e = kick[position];
                const BassScopeEntry& b = bass[position];
                column.add((e.left + e.right) * 0.5f, b.sample, e.pitchMatch, b.lfo, b.detune);
                if (++position == size)
                    position = 0;
            }
            remaining -= count;
            planner.columnDone(count);
            columns[c] = column.finish(planned);
        }
    }

    // The last entry read; with nothing read, the entry before start (unchanged unless the skip moved it).
    // The message thread may store a new reader position at the same time: the later store wins.
    readIndex.store(wrap((long long) position - 1));
    return std::max(n, 0);
}
