#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AllocationAudit.h"
#include "processor/ZarnAudioProcessor.h"

namespace
{
/** Keeps a pointer observable so the compiler cannot drop an allocation whose result is unused. */
void escape (void* p)
{
    asm volatile ("" : : "g"(p) : "memory");
}

void setParameter (ZarnAudioProcessor& p, const char* id, float normalised)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (normalised);
}
} // namespace

// The audit itself: it must see what the audited thread does and nothing that other threads do, or a
// clean result below would prove nothing.
TEST (RealtimeSafety, AuditCountsTheAuditedThreadOnly)
{
    if (! AllocationAudit::isAvailable())
        GTEST_SKIP() << "allocator interposition needs glibc without sanitizers";

    struct Case
    {
        const char* what;
        void (*action)();
        std::size_t allocations;
        std::size_t deallocations;
        std::size_t locks;
    };
    static std::mutex mutex;
    static juce::CriticalSection section;
    const Case cases[] = {
        { "nothing", [] {}, 0, 0, 0 },
        { "malloc and free",
          [] {
              void* (*volatile allocate) (std::size_t) = std::malloc;
              void* p = allocate (64);
              escape (p);
              std::free (p);
          },
          1, 1, 0 },
        { "operator new and delete",
          [] {
              auto p = std::make_unique<float[]> (32);
              escape (p.get());
          },
          1, 1, 0 },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> block (128); escape (block.get()); }, 1, 1, 0 },
        { "std::mutex", [] { const std::lock_guard<std::mutex> hold (mutex); }, 0, 0, 1 },
        { "juce::CriticalSection", [] { const juce::ScopedLock hold (section); }, 0, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AllocationAudit::beginRegion();
        c.action();
        const auto report = AllocationAudit::endRegion();
        EXPECT_EQ (report.allocations, c.allocations);
        EXPECT_EQ (report.deallocations, c.deallocations);
        EXPECT_EQ (report.locks, c.locks);
        EXPECT_EQ (report.firstCall == nullptr, report.clean());
    }

    // Another thread allocates and locks while this one is audited: none of it counts here.
    std::atomic<int> phase { 0 };
    std::thread other ([&phase] {
        while (phase.load() == 0)
            std::this_thread::yield();
        std::vector<int> v (1000);
        escape (v.data());
        const std::lock_guard<std::mutex> hold (mutex);
        phase.store (2);
    });
    AllocationAudit::beginRegion();
    phase.store (1);
    while (phase.load() != 2)
    {
    }
    const auto report = AllocationAudit::endRegion();
    other.join();
    EXPECT_TRUE (report.clean()) << report.describeFirst();
}

// Two seconds of a kick with re-triggers and glides, a legato bass line and parameters that move
// between blocks, with note events at the first, the last and inner samples of blocks, a kick change and
// a frozen and resumed scope. Every block is audited, the first after prepareToPlay included, since a
// host's first block is as real-time as any.
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksWhileKickAndBassPlay)
{
    if (! AllocationAudit::isAvailable())
        GTEST_SKIP() << "allocator interposition needs glibc without sanitizers";

    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int numBlocks = (int) (2.0 * rate) / blockSize + 1;
    constexpr int lastSample = blockSize - 1;

    ZarnAudioProcessor p;
    ASSERT_EQ (p.getTotalNumOutputChannels(), 3);
    p.prepareToPlay (rate, blockSize);
    p.loadKick ("*808*");
    ASSERT_GE (p.kickSlots.current(), 0);

    setParameter (p, "split", 1.0f);
    setParameter (p, "kickSlide", 0.4f);
    setParameter (p, "bassSlide", 0.4f);
    setParameter (p, "kickHold", 0.6f);
    setParameter (p, "kickBassBlend", 0.6f);

    // Parameters that move between blocks (normalised values), so the smoothers keep stepping.
    const char* const moving[] = { "volume", "tune", "detune", "brightness", "color", "magnetics", "bassGain",
                                   "lfoAmp", "lfoFreq", "revealHipass", "revealRate", "kickSlide", "bassSlide",
                                   "kickDecay", "kickSustain", "bassSustain" };

    juce::AudioBuffer<float> buffer (3, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Keys below 36 play the kick, 36 and above the bass (the default border).
    const int kickKeys[] = { 24, 29, 26, 31 };
    const int bassKeys[] = { 48, 55, 43, 51, 46 };
    const int positions[] = { 0, lastSample, 257, 1, 383 };
    const int restartPositions[] = { lastSample, 257, 1, 383 };
    const int legatoPositions[] = { 0, lastSample, 129 };
    const auto velocity = [] (int event) { return (juce::uint8) (100 + event % 27); };
    int kickHeld = -1;
    int bassHeld = -1;

    double kickEnergy = 0.0;
    double bassEnergy = 0.0;
    double mixedEnergy = 0.0;
    int kickGlideBlocks = 0;
    int bassGlideBlocks = 0;
    int smoothingBlocks = 0;
    AllocationAudit::Report total;
    int firstFaultyBlock = -1;

    for (int b = 0; b < numBlocks; ++b)
    {
        midi.clear();
        const int event = b / 8;

        // Kick: a new note every 8 blocks, alternately started again (the old note ends at the block's
        // first sample, so the voice's stack is empty when the new one starts) and legato (on, then off,
        // so the kick voice glides).
        if (b % 8 == 0)
        {
            const int key = kickKeys[event % 4];
            if (event % 2 == 0)
            {
                if (kickHeld >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, kickHeld), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, key, velocity (event)), restartPositions[(event / 2) % 4]);
            }
            else
            {
                const int at = legatoPositions[(event / 2) % 3];
                midi.addEvent (juce::MidiMessage::noteOn (1, key, velocity (event)), at);
                midi.addEvent (juce::MidiMessage::noteOff (1, kickHeld), at);
            }
            kickHeld = key;
        }

        // Bass: always one note held; every 12 blocks the next one starts before the old one ends, so
        // the bass glides.
        if (b % 12 == 3)
        {
            const int key = bassKeys[(b / 12) % 5];
            const int at = positions[(b / 12 + 1) % 5];
            midi.addEvent (juce::MidiMessage::noteOn (2, key, (juce::uint8) 90), at);
            if (bassHeld >= 0 && bassHeld != key)
                midi.addEvent (juce::MidiMessage::noteOff (2, bassHeld), at);
            bassHeld = key;
        }

        // The second second mixes the bass into the main bus instead of the second bus.
        if (b == numBlocks / 2)
            setParameter (p, "split", 0.0f);

        // Another kick becomes current while one plays (the audio thread takes over the new one and must
        // leave the old one to the message thread), and the scope freezes and resumes (the audio thread
        // then writes the missed stretch).
        if (b == numBlocks / 3)
        {
            p.loadKick ("*fat*");
            ASSERT_EQ (p.kickSlots.currentSlot()->name, "*fat*");
        }
        if (b == 40 || b == 60)
            p.scopeRing.toggleFreeze();

        if (b % 3 == 0)
        {
            for (size_t k = 0; k < std::size (moving); ++k)
            {
                const double phase = 0.07 * b + 0.9 * (double) k;
                setParameter (p, moving[k], (float) (0.45 + 0.25 * std::sin (phase)));
            }
        }

        AllocationAudit::beginRegion();
        p.processBlock (buffer, midi);
        const auto report = AllocationAudit::endRegion();

        total.allocations += report.allocations;
        total.deallocations += report.deallocations;
        total.locks += report.locks;
        if (firstFaultyBlock < 0 && ! report.clean())
        {
            firstFaultyBlock = b;
            total.firstCall = report.firstCall;
            total.firstStack = report.firstStack;
        }

        EXPECT_TRUE (midi.isEmpty()) << "block " << b;
        kickGlideBlocks += p.kickVoice.freqGlide.steps >= 0 ? 1 : 0;
        bassGlideBlocks += p.bassVoice.freqGlide.steps >= 0 ? 1 : 0;
        smoothingBlocks += std::any_of (p.paramSmoothers.begin(), p.paramSmoothers.end(),
                                        [] (const ParamSmoother& s) { return s.moving == 1; }) ? 1 : 0;

        const auto energy = [&buffer] (int ch) {
            double sum = 0.0;
            for (int i = 0; i < blockSize; ++i)
                sum += std::abs ((double) buffer.getSample (ch, i));
            return sum;
        };
        if (b < numBlocks / 2)
        {
            kickEnergy += energy (0) + energy (1);
            bassEnergy += energy (2);
        }
        else
        {
            mixedEnergy += energy (0) + energy (1);
        }
    }

    EXPECT_TRUE (total.clean()) << total.allocations << " allocations, " << total.deallocations << " frees and "
                                << total.locks << " lock attempts in processBlock; the first, in block "
                                << firstFaultyBlock << ": " << total.describeFirst();

    // The audited calls really ran the engine: the kick and the bass both sounded on their own buses,
    // the mix sounded after "split" was switched off, and glides and smoothers were under way.
    EXPECT_GT (kickEnergy, 1.0);
    EXPECT_GT (bassEnergy, 1.0);
    EXPECT_GT (mixedEnergy, 1.0);
    EXPECT_GT (kickGlideBlocks, 0);
    EXPECT_GT (bassGlideBlocks, 0);
    EXPECT_GT (smoothingBlocks, numBlocks / 2);
}
