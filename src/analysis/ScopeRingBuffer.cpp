#include "analysis/ScopeRingBuffer.h"

#include <algorithm>
#include <cmath>

#if ZARN_SCOPE_SSE2
#include <emmintrin.h>
#endif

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
        // Plan every column first (its first entry and how many it reads), then sum them.
        ScopeColumnPlanner planner(w);
        int remaining = available;
        for (int c = 0; c < n; ++c)
        {
            const int planned = planner.next();
            // The planned counts of n columns never exceed what is available; the limit only makes sure.
            const int count = std::min(planned, remaining);
            columnPlan[c] = { position, count, planned };
            remaining -= count;
            planner.columnDone(count);
            position = (int) (((long long) position + count) % size);
        }

        int c = 0;
#if ZARN_SCOPE_SSE2
        for (; c + 4 <= n; c += 4)
            if (! readFourColumns(c, columns))
                break;
#endif
        for (; c < n; ++c)
        {
            const ColumnPlan& plan = columnPlan[c];
            ScopeColumnAccumulator column;
            int at = plan.first;
            for (int left = plan.count; left > 0;)
            {
                // A column may straddle the end of the ring: it is read in runs that do not wrap.
                const int run = std::min(left, size - at);
                column.addRun(kickEntries.data() + at, bassEntries.data() + at, run);
                left -= run;
                at += run;
                if (at == size)
                    at = 0;
            }
            columns[c] = column.finish(plan.planned);
        }
    }

    // The last entry read; with nothing read, the entry before start (unchanged unless the skip moved it).
    // The message thread may store a new reader position at the same time: the later store wins.
    readIndex.store(wrap((long long) position - 1));
    return std::max(n, 0);
}

#if ZARN_SCOPE_SSE2
bool ScopeRingBuffer::readFourColumns(int c, ScopeColumnStats (&columns)[scopeColumnCount]) noexcept
{
    // Four columns side by side, one per SIMD lane: each lane makes exactly the operations of
    // ScopeColumnAccumulator::addRun, in the same order, on its own column, so the result is the same to
    // the bit. The columns must not wrap (nor end on the ring's last entry, which keeps the 16-byte loads
    // inside the arrays); otherwise the caller sums them one at a time.
    const int size = capacity;
    int common = columnPlan[c].count;
    for (int l = 0; l < 4; ++l)
    {
        const ColumnPlan& plan = columnPlan[c + l];
        if (plan.first + plan.count >= size)
            return false;
        common = std::min(common, plan.count);
    }

    const float* kick[4];
    const float* bass[4];
    for (int l = 0; l < 4; ++l)
    {
        kick[l] = &kickEntries[(std::size_t) columnPlan[c + l].first].left;
        bass[l] = &bassEntries[(std::size_t) columnPlan[c + l].first].sample;
    }

    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    __m128 kickMin = _mm_set1_ps(std::numeric_limits<float>::max()), kickMax = _mm_set1_ps(-std::numeric_limits<float>::max());
    __m128 bassMin = kickMin, bassMax = kickMax, allMin = kickMin, allMax = kickMax;
    __m128 tune = zero, lfo = zero, detune = zero;
    __m128i active = _mm_setzero_si128();

    auto step = [&](__m128 k0, __m128 k1, __m128 k2, __m128 k3, __m128 b0, __m128 b1, __m128 b2, __m128 b3) noexcept
    {
        _MM_TRANSPOSE4_PS(k0, k1, k2, k3); // left, right, pitch match of the four columns
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3); // sample, lfo, detune

        // minps (a, b) is a < b ? a : b and maxps (a, b) is a > b ? a : b, as the scalar code writes them.
        const __m128 k = _mm_mul_ps(_mm_add_ps(k0, k1), half);
        kickMin = _mm_min_ps(k, kickMin);
        kickMax = _mm_max_ps(k, kickMax);
        allMin = _mm_min_ps(k, allMin);
        allMax = _mm_max_ps(k, allMax);
        allMin = _mm_min_ps(b0, allMin);
        allMax = _mm_max_ps(b0, allMax);
        bassMin = _mm_min_ps(b0, bassMin);
        bassMax = _mm_max_ps(b0, bassMax);
        active = _mm_sub_epi32(active, _mm_castps_si128(_mm_cmpge_ps(k2, zero))); // a true lane is -1
        tune = _mm_add_ps(tune, _mm_max_ps(k2, zero));
        lfo = _mm_add_ps(lfo, b1);
        detune = _mm_add_ps(detune, b2);
    };

    // All but the last entry: 16 bytes at a time, an entry and the first float of the next one, which
    // belongs to the same read.
    int offset = 0;
    for (int i = 0; i + 1 < common; ++i, offset += 3)
        step(_mm_loadu_ps(kick[0] + offset), _mm_loadu_ps(kick[1] + offset), _mm_loadu_ps(kick[2] + offset),
             _mm_loadu_ps(kick[3] + offset), _mm_loadu_ps(bass[0] + offset), _mm_loadu_ps(bass[1] + offset),
             _mm_loadu_ps(bass[2] + offset), _mm_loadu_ps(bass[3] + offset));

    // The last one exactly 12 bytes: the entry after it may not be published yet.
    if (common > 0)
    {
        auto entry = [zero](const float* p) noexcept
        {
            return _mm_movelh_ps(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(p)), _mm_load_ss(p + 2));
        };
        step(entry(kick[0] + offset), entry(kick[1] + offset), entry(kick[2] + offset), entry(kick[3] + offset),
             entry(bass[0] + offset), entry(bass[1] + offset), entry(bass[2] + offset), entry(bass[3] + offset));
    }

    alignas(16) float lanes[9][4];
    alignas(16) int activeLanes[4];
    _mm_store_ps(lanes[0], kickMin);
    _mm_store_ps(lanes[1], kickMax);
    _mm_store_ps(lanes[2], bassMin);
    _mm_store_ps(lanes[3], bassMax);
    _mm_store_ps(lanes[4], allMin);
    _mm_store_ps(lanes[5], allMax);
    _mm_store_ps(lanes[6], tune);
    _mm_store_ps(lanes[7], lfo);
    _mm_store_ps(lanes[8], detune);
    _mm_store_si128(reinterpret_cast<__m128i*>(activeLanes), active);

    for (int l = 0; l < 4; ++l)
    {
        const ColumnPlan& plan = columnPlan[c + l];
        ScopeColumnAccumulator column;
        column.stats.kickMin = lanes[0][l];
        column.stats.kickMax = lanes[1][l];
        column.stats.bassMin = lanes[2][l];
        column.stats.bassMax = lanes[3][l];
        column.stats.allMin = lanes[4][l];
        column.stats.allMax = lanes[5][l];
        column.tuneSum = lanes[6][l];
        column.lfoSum = lanes[7][l];
        column.detuneSum = lanes[8][l];
        column.active = activeLanes[l];
        // The rest of a longer column goes on from where the lane stopped.
        const int at = plan.first + common;
        column.addRun(kickEntries.data() + at, bassEntries.data() + at, plan.count - common);
        columns[c + l] = column.finish(plan.planned);
    }
    return true;
}
#endif
