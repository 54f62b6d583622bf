#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "scope/ScopeColumnBuilder.h"

namespace
{
constexpr double hostRate = 48000.0;

/** A ring, a kick table holding one half-second kick, and a builder, at 48 kHz. The whole ring is filled
    with a sounding kick and bass (kick bursts of a decaying 60 Hz sine every half second over a 55 Hz
    bass whose level swells), so that the bands keep moving as they do in use. */
struct ScopeRig
{
    double rate = hostRate;
    double engineRate = 2.0 * hostRate;
    std::unique_ptr<ScopeRingBuffer> ring = std::make_unique<ScopeRingBuffer>(&engineRate);
    std::unique_ptr<KickSlotTable> slots = std::make_unique<KickSlotTable>(&engineRate);
    std::unique_ptr<ScopeColumnBuilder> builder;

    ScopeRig()
    {
        const int n = ring->capacity;
        std::vector<KickScopeEntry> kick((std::size_t) n);
        std::vector<BassScopeEntry> bass((std::size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) i / hostRate;
            const double sinceHit = std::fmod(t, 0.5);
            const float k = (float) (std::sin(2.0 * M_PI * 60.0 * sinceHit) * std::exp(-8.0 * sinceHit));
            const float swell = (float) (0.5 + 0.4 * std::sin(2.0 * M_PI * 0.3 * t));
            kick[(std::size_t) i] = { k, k, sinceHit < 0.3 ? 0.9f : -1.0f };
            bass[(std::size_t) i] = { 0.4f * swell * (float) std::sin(2.0 * M_PI * 55.0 * t), swell, 0.2f };
        }
        ring->push(kick.data(), bass.data(), (std::uint64_t) n);
        ring->setViewRange(0.0f, 1.0f);

        auto analysis = std::make_unique<KickAnalysis>();
        analysis->sampleRate = 44100.0;
        analysis->rootFrequency = 55.0;
        analysis->records.resize(22050);
        for (std::size_t i = 0; i < analysis->records.size(); ++i)
        {
            const double t = (double) i / 44100.0;
            KickCycleRecord& r = analysis->records[i];
            r.cyclePos = t * 55.0;
            r.envelope = (float) std::exp(-6.0 * t);
            r.left = r.right = (float) std::sin(2.0 * M_PI * 55.0 * t) * r.envelope;
            r.gain = 1.0f;
        }
        analysis->position = 0.0;
        slots->insert("*bench*", analysis);

        builder = std::make_unique<ScopeColumnBuilder>(*ring, *slots, &rate);
    }
};

// Worst case: every frame reads and builds a whole screen, 512 new columns of 256 entries (131,072 ring
// entries), as after a zoom or a switch to the live picture.
void BM_ScopeFrameFullScreen(benchmark::State& state)
{
    ScopeRig rig;
    for (auto _ : state)
    {
        rig.ring->setViewRange(0.0f, 1.0f);
        benchmark::DoNotOptimize(rig.builder->buildScopeColumns());
    }
    if (rig.builder->stillMode.load())
        state.SkipWithError("not the live picture");
}
BENCHMARK(BM_ScopeFrameFullScreen)->Unit(benchmark::kMicrosecond);

// A typical live frame: 60 frames a second at 48 kHz bring 800 new entries, three or four columns of the
// full view. The entries are already in the ring; the frame only sees the write index move on.
void BM_ScopeFrameLive60fps(benchmark::State& state)
{
    ScopeRig rig;
    rig.builder->buildScopeColumns(); // the switch to the live picture and its first full screen
    long columns = 0;
    for (auto _ : state)
    {
        rig.ring->writeIndex.store((rig.ring->writeIndex.load() + 800) % rig.ring->capacity);
        columns += rig.builder->buildScopeColumns();
    }
    state.counters["columns/frame"] = benchmark::Counter((double) columns / (double) state.iterations());
}
BENCHMARK(BM_ScopeFrameLive60fps)->Unit(benchmark::kMicrosecond);

// The still picture's first frame: the switch from the live picture, and a full read of a half-second
// kick's snapshot (about 48,000 entries at 96 kHz) with its bands.
void BM_ScopeFrameStillFirst(benchmark::State& state)
{
    ScopeRig rig;
    rig.ring->silentCount.store(rig.ring->viewLength + 1);
    for (auto _ : state)
    {
        rig.builder->stillMode.store(false);
        benchmark::DoNotOptimize(rig.builder->buildScopeColumns());
    }
    if (! rig.builder->stillMode.load())
        state.SkipWithError("not the still picture");
}
BENCHMARK(BM_ScopeFrameStillFirst)->Unit(benchmark::kMicrosecond);

// The ring reader alone over one whole screen, for comparison with the full frame.
void BM_ScopeRingReadFullScreen(benchmark::State& state)
{
    ScopeRig rig;
    ScopeColumnStats columns[scopeColumnCount];
    int whole = -1;
    for (auto _ : state)
    {
        rig.ring->setViewRange(0.0f, 1.0f);
        benchmark::DoNotOptimize(rig.ring->readColumns(columns, &whole));
    }
}
BENCHMARK(BM_ScopeRingReadFullScreen)->Unit(benchmark::kMicrosecond);
} // namespace
