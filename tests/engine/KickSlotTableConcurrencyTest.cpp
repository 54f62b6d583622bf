// Readers on their own threads against the message thread. Meant to run under ThreadSanitizer as well
// (filter "*Concurrency*"): a freed kick still in use, a reader stepped by two threads or a second writer of
// the scope ring shows up there as a race; without it the readers' consistency checks still catch mixed-up
// or overwritten kicks.

#include "analysis/KickSlotTable.h"
#include "analysis/ScopeRingBuffer.h"
#include "engine/KickPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t kickLength = 1500;

/** Kick number id: every sample holds id, the root is 50 + id Hz, and its name is "kick<id>". */
std::unique_ptr<KickAnalysis> makeKick(int id)
{
    auto a = std::make_unique<KickAnalysis>();
    a->sampleRate = 44100.0;
    a->rootFrequency = 50.0 + id;
    a->records.resize(kickLength);
    for (std::size_t i = 0; i < kickLength; ++i)
    {
        a->records[i].cyclePos = (double) i * a->rootFrequency / 44100.0;
        a->records[i].left = (float) id;
        a->records[i].right = (float) id;
        a->records[i].envelope = 1.0f;
    }
    a->position = 0.0;
    return a;
}

std::string nameOf(int id) { return "kick" + std::to_string(id); }

/** Counts a reader's finished blocks so the message thread can pace its changes against them. */
struct ReaderProgress
{
    std::atomic<long> rounds { 0 };
    std::atomic<long> failures { 0 };
    std::atomic<long> kicksSeen { 0 };
};

/** Waits (bounded) until every reader finished one more round, so that each change overlaps reads. */
void letReadersRun(const std::vector<ReaderProgress*>& readers)
{
    std::vector<long> start;
    for (auto* r : readers)
        start.push_back(r->rounds.load());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (std::size_t i = 0; i < readers.size(); ++i)
        while (readers[i]->rounds.load() <= start[i] + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
}
} // namespace

TEST(KickSlotTableConcurrency, ReadersKeepAWholeKickWhileTheMessageThreadLoadsSelectsAndReplaces)
{
    double engineRate = 88200.0;
    KickSlotTable table(&engineRate);
    std::atomic<bool> stop { false };
    ReaderProgress audio, render;

    // Audio-like: once per block, take the current analysis, check it is one whole kick, and play it.
    std::thread audioThread([&]
    {
        std::string last;
        while (! stop.load())
        {
            {
                const auto lease = table.acquire(KickReaderThread::audio);
                if (KickAnalysis* a = lease.analysis())
                {
                    const int id = (int) a->records[kickLength / 2].left;
                    if (lease.name() != nameOf(id) || a->rootFrequency != 50.0 + id || a->records.size() != kickLength)
                        audio.failures.fetch_add(1);
                    if (a->position < 0.0)
                        resetKickReader(*a);
                    for (int k = 0; k < 64; ++k)
                    {
                        const KickStereoSample s = stepKickReader(*a, 60.0, 88200.0);
                        if (s.left != s.right || s.left > (float) id * 1.25f + 1e-3f)
                            audio.failures.fetch_add(1);
                    }
                    if (lease.name() != last)
                    {
                        last = lease.name();
                        audio.kicksSeen.fetch_add(1);
                    }
                }
            }
            audio.rounds.fetch_add(1);
        }
    });

    // Render-like: once per frame, read the current name, root and snapshot, and clear its dirty flag.
    std::thread renderThread([&]
    {
        std::string last;
        while (! stop.load())
        {
            {
                const auto lease = table.acquire(KickReaderThread::render);
                if (lease.analysis() != nullptr)
                {
                    const std::string& name = lease.name();
                    const int id = std::stoi(name.substr(4));
                    if (lease.rootFrequency() != 50.0 + id)
                        render.failures.fetch_add(1);

                    const KickScopeSnapshot* s = lease.snapshot();
                    if (s == nullptr || s->count < 2 || s->count > (int) s->entries.size())
                        render.failures.fetch_add(1);
                    else
                    {
                        // Whole records at the root pitch read back the kick's own value.
                        if (s->entries[(std::size_t) s->count / 2].left != (float) id)
                            render.failures.fetch_add(1);
                        const ScopeView v = s->view.load();
                        if (v.samplesPerColumn < 1.0f || v.startOffset < 0)
                            render.failures.fetch_add(1);
                        lease.snapshot()->dirty.store(false);
                    }
                    if (name != last)
                    {
                        last = name;
                        render.kicksSeen.fetch_add(1);
                    }
                }
            }
            render.rounds.fetch_add(1);
        }
    });

    // Message thread: loads new kicks, selects cached ones, replaces the current slot and zooms.
    std::mt19937 random(1234);
    std::vector<ReaderProgress*> readers { &audio, &render };
    int nextId = 0;
    for (int step = 0; step < 300; ++step)
    {
        switch (step % 5)
        {
            case 0:
            case 1:
            {
                auto a = makeKick(nextId);
                table.insert(nameOf(nextId), a);
                ++nextId;
                break;
            }
            case 2: // select a kick that may or may not still be cached
            {
                const int id = (int) (random() % (unsigned) nextId);
                table.selectByName(nameOf(id));
                break;
            }
            case 3: // make the oldest slot current, then replace it while readers hold it
            {
                int oldest = 0;
                for (int i = 1; i < KickSlotTable::numSlots; ++i)
                    if (table.slot(i).age > table.slot(oldest).age)
                        oldest = i;
                if (table.selectByName(table.slot(oldest).name) && table.slot(oldest).analysis != nullptr)
                {
                    letReadersRun(readers);
                    auto a = makeKick(nextId);
                    table.insert(nameOf(nextId), a);
                    ++nextId;
                }
                break;
            }
            default:
            {
                const float lo = (float) (random() % 50) / 100.0f;
                table.setZoomRange(lo, lo + 0.5f);
                break;
            }
        }
        letReadersRun(readers);
    }

    stop.store(true);
    audioThread.join();
    renderThread.join();

    EXPECT_EQ(audio.failures.load(), 0);
    EXPECT_EQ(render.failures.load(), 0);
    EXPECT_GT(audio.kicksSeen.load(), 10);
    EXPECT_GT(render.kicksSeen.load(), 10);

    table.collectGarbage();
    EXPECT_EQ(table.retiredCount(), 0u);
}

TEST(ScopeRingConcurrency, AudioThreadStaysTheOnlyWriterAcrossFreezeAndResume)
{
    double engineRate = 88200.0;
    ScopeRingBuffer ring(&engineRate);
    ring.silentCount.store(0);
    constexpr int blockSize = 64;
    // Fewer entries in all than the ring holds beyond one view: nothing the render thread reads is rewritten.
    constexpr int blocks = 3000;
    std::atomic<bool> audioDone { false };
    std::atomic<long> renderFailures { 0 };
    std::atomic<int> clickPairs { 0 };

    // Audio-like: blocks of entries numbered 1, 2, 3, ... in the kick's left channel.
    std::thread audioThread([&]
    {
        std::vector<KickScopeEntry> kick(blockSize);
        std::vector<BassScopeEntry> bass(blockSize);
        float counter = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int k = 0; k < blockSize; ++k)
                kick[(std::size_t) k].left = ++counter;
            ring.push(kick.data(), bass.data(), blockSize);
            // Keep pace with the clicks, so that freezes and resumes fall between blocks however the
            // scheduler runs the threads.
            while (clickPairs.load() < b / 50)
                std::this_thread::yield();
        }
        audioDone.store(true);
    });

    // Render-like: the entries just behind the write position are sound or the silence of a gap.
    std::thread renderThread([&]
    {
        while (! audioDone.load())
        {
            const int end = ring.writeIndex.load();
            float previous = 0.0f;
            for (int i = std::max(0, end - 256); i < end; ++i)
            {
                const float v = ring.kickEntries[(std::size_t) i].left;
                if (v != 0.0f && v <= previous)
                    renderFailures.fetch_add(1);
                if (v != 0.0f)
                    previous = v;
            }
            ring.setViewRange(-1.0f, -1.0f);
        }
    });

    // Message thread: freezes and resumes, sometimes at once (so a resume can meet a block that was still
    // being written when the scope froze), sometimes after a while, and zooms.
    int clicks = 0;
    while (! audioDone.load())
    {
        ring.toggleFreeze();
        if (clicks % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ring.toggleFreeze();
        clicks += 2;
        clickPairs.fetch_add(1);
        ring.setViewRange(0.25f, 0.75f);
        std::this_thread::yield();
    }
    audioThread.join();
    renderThread.join();
    if (! ring.running.load())
        ring.toggleFreeze();
    ring.push(nullptr, nullptr, 0); // writes a last pending gap

    EXPECT_GT(clicks, 2);
    EXPECT_EQ(renderFailures.load(), 0);
    EXPECT_EQ(ring.missed.load(), 0);

    // Every pushed pair was written, or counted as missed and written back as silence (a freeze longer than
    // one view writes back only one view), and the numbers that made it into the ring are in order.
    const int end = ring.writeIndex.load();
    EXPECT_LE(end, blocks * blockSize);
    EXPECT_GT(end, 0);
    float previous = 0.0f;
    for (int i = 0; i < end; ++i)
    {
        const float v = ring.kickEntries[(std::size_t) i].left;
        if (v != 0.0f)
        {
            ASSERT_GT(v, previous) << i;
            previous = v;
        }
    }
}
