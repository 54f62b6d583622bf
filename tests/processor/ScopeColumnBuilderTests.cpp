#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "AllocationAudit.h"
#include "processor/ZarnAudioProcessor.h"
#include "scope/ScopeColumnBuilder.h"

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 400; // two blocks per frame: 60 frames a second at 48 kHz

/** FNV-1a over bytes, continued from `hash`. */
std::uint64_t fnv1a (const void* data, std::size_t size, std::uint64_t hash = 14695981039346656037ull)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

void runBlock (ZarnAudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    p.processBlock (buffer, midi);
    midi.clear();
}

float decodeEdge (std::uint32_t high, std::uint32_t low)
{
    return ((float) high / 255.0f + ((float) low / 255.0f) / 255.0f) * 2.0f - 1.0f;
}
} // namespace

// A fixed kick and bass line through the real processor into the scope ring, then ten frames. The hash of
// the staging pixels (and of each frame's column count and grid) changes with any change of a float's
// rounding anywhere on the way: the engine's output, the readers' sums or the builder's bands.
TEST (ScopeColumnBuilder, TenFramesOfAKickAndABassGiveTheRecordedPicture)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (hostRate, blockSize);
    p.loadKick ("*808*");
    ASSERT_GE (p.kickSlots.current(), 0);
    p.scopeRing.setViewRange (0.0f, 1.0f); // as the editor does when it opens

    auto builder = std::make_unique<ScopeColumnBuilder> (p.scopeRing, p.kickSlots, &p.sampleRate);

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    std::uint64_t hash = fnv1a (nullptr, 0);
    int counts[10] = {};
    for (int frame = 0; frame < 10; ++frame)
    {
        for (int b = 0; b < 2; ++b)
        {
            if (frame == 0 && b == 0)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 110), 0);   // kick
                midi.addEvent (juce::MidiMessage::noteOn (2, 48, (juce::uint8) 90), 100);  // bass
            }
            if (frame == 6 && b == 1)
                midi.addEvent (juce::MidiMessage::noteOn (2, 55, (juce::uint8) 90), 37);
            runBlock (p, buffer, midi);
        }

        counts[frame] = builder->buildScopeColumns();
        hash = fnv1a (&counts[frame], sizeof (int), hash);
        hash = fnv1a (&builder->gridDispl, sizeof (float), hash);
        hash = fnv1a (&builder->gridSegm, sizeof (float), hash);
        hash = fnv1a (builder->dataPixels, sizeof (builder->dataPixels), hash);
    }

    // The first frame switches to the live picture and reads a whole screen; each later one the three
    // columns of 256 samples that 800 new samples complete (a fourth every fourth frame or so).
    EXPECT_FALSE (builder->stillMode.load());
    EXPECT_EQ (counts[0], 512);
    for (int frame = 1; frame < 10; ++frame)
        EXPECT_TRUE (counts[frame] == 3 || counts[frame] == 4) << frame;

    // The picture holds the kick and the bass: the newest columns have open bands of both.
    const std::uint32_t kick = builder->dataPixels[0][511];
    const std::uint32_t bass = builder->dataPixels[1][511];
    EXPECT_GT (decodeEdge ((kick >> 8) & 0xff, kick & 0xff), decodeEdge (kick >> 24, (kick >> 16) & 0xff));
    EXPECT_GT (decodeEdge ((bass >> 8) & 0xff, bass & 0xff), decodeEdge (bass >> 24, (bass >> 16) & 0xff));

    EXPECT_EQ (hash, 0x7174ec6c78140d7cull) << std::hex << hash;
}

TEST (ScopeColumnBuilder, EveryBuiltInKickHasAFiniteStillPicture)
{
    ZarnAudioProcessor p;
    p.prepareToPlay (hostRate, blockSize);
    auto builder = std::make_unique<ScopeColumnBuilder> (p.scopeRing, p.kickSlots, &p.sampleRate);

    for (const char* name : { "*808*", "*fat*", "*raw*" })
    {
        SCOPED_TRACE (name);
        p.loadKick (name);
        ASSERT_EQ (p.kickSlots.currentSlot()->name, name);

        // A fresh processor's ring is silent: the still picture, read in full once per kick.
        ASSERT_EQ (builder->buildScopeColumns(), 512);
        EXPECT_TRUE (builder->stillMode.load());
        EXPECT_EQ (builder->buildScopeColumns(), 0);

        int openColumns = 0;
        int soundingColumns = 0;
        for (int x = 0; x < 512; ++x)
        {
            const ScopeColumnStats& c = builder->columnHistory[x];
            if (c.kickMin > c.kickMax)
                continue; // past the snapshot's entries
            for (int j = 0; j < 5; ++j)
            {
                const ScopeColumnStats& band = builder->levelBands[x][j];
                ASSERT_TRUE (std::isfinite (band.kickMin) && std::isfinite (band.kickMax)) << x << " " << j;
                ASSERT_LE (band.kickMin, c.kickMin);
                ASSERT_GE (band.kickMax, c.kickMax);
                ASSERT_EQ (builder->dataPixels[3 * j + 1][x], 0x7f7f7f7fu) << x; // no bass
            }
            const std::uint32_t k = builder->dataPixels[0][x];
            openColumns += decodeEdge ((k >> 8) & 0xff, k & 0xff) - decodeEdge (k >> 24, (k >> 16) & 0xff) > 0.05f;
            soundingColumns += (builder->dataPixels[15][x] >> 24) > 0;
        }
        EXPECT_GT (openColumns, 50);
        EXPECT_GT (soundingColumns, 50);
        EXPECT_GT (builder->gridSegm, 0.0f);
        EXPECT_LE (builder->gridSegm, 1.0f);
    }
}

// The render thread's frames allocate nothing and take no lock: 100 frames, the first ten of the still
// picture of the current kick (the first one reads it in full), the others live while another thread runs
// the processor, so the ring fills as the frames read it.
TEST (ScopeColumnBuilder, FramesNeitherAllocateNorLockWhileTheRingFills)
{
    if (! AllocationAudit::isAvailable())
        GTEST_SKIP() << "allocator interposition needs glibc without sanitizers";

    ZarnAudioProcessor p;
    p.prepareToPlay (hostRate, blockSize);
    p.loadKick ("*808*");
    p.scopeRing.setViewRange (0.0f, 1.0f);
    auto builder = std::make_unique<ScopeColumnBuilder> (p.scopeRing, p.kickSlots, &p.sampleRate);

    AllocationAudit::Report total;
    int firstFaultyFrame = -1;
    int stillColumns = 0;
    int liveColumns = 0;
    int liveFramesWithColumns = 0;
    auto audit = [&] (int frame) {
        AllocationAudit::beginRegion();
        const int n = builder->buildScopeColumns();
        const auto report = AllocationAudit::endRegion();
        total.allocations += report.allocations;
        total.deallocations += report.deallocations;
        total.locks += report.locks;
        if (firstFaultyFrame < 0 && ! report.clean())
        {
            firstFaultyFrame = frame;
            total.firstCall = report.firstCall;
            total.firstStack = report.firstStack;
        }
        if (builder->stillMode.load())
            stillColumns += n;
        else
        {
            liveColumns += n;
            liveFramesWithColumns += n > 0 ? 1 : 0;
        }
    };

    for (int frame = 0; frame < 10; ++frame)
        audit (frame);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        for (int b = 0; ! stop.load(); ++b)
        {
            if (b % 60 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 24 + (b / 60) % 5, (juce::uint8) 110), 0);
            if (b % 60 == 5)
                midi.addEvent (juce::MidiMessage::noteOn (2, 48 + (b / 60) % 7, (juce::uint8) 90), 17);
            runBlock (p, buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int frame = 10; frame < 100; ++frame)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (4));
        audit (frame);
    }
    stop.store (true);
    audio.join();

    EXPECT_TRUE (total.clean()) << total.allocations << " allocations, " << total.deallocations << " frees and "
                                << total.locks << " lock attempts in the builder's frames; the first, in frame "
                                << firstFaultyFrame << ": " << total.describeFirst();
    // The audited frames did the work: the still picture was read, and live columns kept arriving.
    EXPECT_EQ (stillColumns, 512);
    EXPECT_GE (liveColumns, 512);
    EXPECT_GT (liveFramesWithColumns, 20);
}
