// The scope's render thread builds its columns while the audio thread fills the ring and the message
// thread zooms, selects and replaces kicks. Meant to run under ThreadSanitizer with the engine tests: a
// reader that touches entries before they are published, a snapshot freed while it is read or a plain
// field shared between threads shows up there as a race.

#include "scope/ScopeColumnBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::unique_ptr<KickAnalysis> makeKick(int id)
{
    auto a = std::make_unique<KickAnalysis>();
    a->sampleRate = 44100.0;
    a->rootFrequency = 50.0 + id;
    a->records.resize(2000);
    for (std::size_t i = 0; i < a->records.size(); ++i)
    {
        const double t = (double) i / 44100.0;
        a->records[i].cyclePos = t * a->rootFrequency;
        a->records[i].left = a->records[i].right = (float) std::sin(2.0 * M_PI * a->rootFrequency * t);
        a->records[i].envelope = 1.0f;
        a->records[i].gain = 1.0f;
    }
    a->position = 0.0;
    return a;
}
} // namespace

TEST(ScopeColumnConcurrency, RenderThreadBuildsWhileTheRingFillsAndKicksChange)
{
    double hostRate = 48000.0;
    double engineRate = 96000.0;
    auto ring = std::make_unique<ScopeRingBuffer>(&engineRate);
    auto slots = std::make_unique<KickSlotTable>(&engineRate);
    for (int id = 0; id < 2; ++id)
    {
        auto kick = makeKick(id);
        slots->insert("kick" + std::to_string(id), kick);
    }
    auto builder = std::make_unique<ScopeColumnBuilder>(*ring, *slots, &hostRate);
    ring->setViewRange(0.0f, 1.0f);

    std::atomic<bool> audioDone { false };
    std::atomic<bool> stop { false };
    std::atomic<long> frames { 0 }, liveReads { 0 }, stillReads { 0 }, faults { 0 };

    // Sound, a whole view of silence (still picture), sound again, and silence to the end. Fewer entries in
    // all than the ring holds beyond one view, so the writer can never reach entries being read.
    std::thread audio([&]
    {
        const long phases[] = { 100000, 140000, 20000, 132000 };
        std::vector<KickScopeEntry> kick(480);
        std::vector<BassScopeEntry> bass(480);
        long written = 0;
        for (int phase = 0; phase < 4; ++phase)
            for (long done = 0; done < phases[phase]; done += 480)
            {
                for (std::size_t k = 0; k < 480; ++k)
                {
                    const float v = phase % 2 == 0 ? (float) std::sin(0.01 * (double) (written + (long) k)) : 0.0f;
                    kick[k] = { v, v, phase % 2 == 0 ? 0.8f : -1.0f };
                    bass[k] = { 0.5f * v, 0.3f, 0.1f };
                }
                ring->push(kick.data(), bass.data(), 480);
                written += 480;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        audioDone.store(true);
    });

    std::thread render([&]
    {
        while (! stop.load())
        {
            const int n = builder->buildScopeColumns();
            if (n < 0 || n > 512 || ! std::isfinite(builder->gridSegm) || ! std::isfinite(builder->gridDispl))
                faults.fetch_add(1);
            for (int row : { 2, 5, 8, 11, 14 })
                if (builder->dataPixels[row][0] != 0u || builder->dataPixels[row][511] != 0u)
                    faults.fetch_add(1);
            if (n > 0)
                (builder->stillMode.load() ? stillReads : liveReads).fetch_add(1);
            frames.fetch_add(1);
            std::this_thread::yield();
        }
    });

    // Message thread: zoom, select, replace, and read the picture mode for the time labels.
    int nextId = 2;
    int round = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (! audioDone.load() && std::chrono::steady_clock::now() < deadline)
    {
        const float lo = (float) (round % 4) * 0.125f;
        ring->setViewRange(lo, 1.0f - lo * 0.5f);
        slots->setZoomRange(lo, 1.0f);
        if (round % 3 == 0)
            slots->selectByName("kick" + std::to_string(round % nextId));
        if (round % 7 == 0 && nextId < 24)
        {
            auto kick = makeKick(nextId);
            slots->insert("kick" + std::to_string(nextId), kick);
            ++nextId;
        }
        slots->collectGarbage();
        (void) builder->stillMode.load();
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();

    // The ring ends silent: let the render thread reach and read the still picture once more.
    const long stillBefore = stillReads.load();
    slots->selectByName("kick1");
    while (stillReads.load() == stillBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    render.join();

    EXPECT_TRUE(audioDone.load());
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(frames.load(), 10);
    EXPECT_GT(liveReads.load(), 0);
    EXPECT_GT(stillReads.load(), stillBefore);
    EXPECT_TRUE(builder->stillMode.load());
}
