#include <gtest/gtest.h>

#include "processor/ZarnAudioProcessor.h"

#include "../../tools/host/UniqueTempFolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #define ZARN_TEST_FIFOS 1
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#else
 #define ZARN_TEST_FIFOS 0
#endif

namespace
{
const juce::Identifier kickFileName ("kickFileName");

/** A directory of fixture files that lives as long as the test. */
struct TempDir
{
    juce::File dir = zarnhost::claimTempFolder ("zarn-kick-loading-");

    ~TempDir() { zarnhost::removeTempFolder (dir); }
    juce::File operator[] (const char* name) const { return dir.getChildFile (name); }
};

void putU16 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back ((std::uint8_t) (v & 0xff));
    out.push_back ((std::uint8_t) ((v >> 8) & 0xff));
}

void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    putU16 (out, v & 0xffff);
    putU16 (out, v >> 16);
}

void putTag (std::vector<std::uint8_t>& out, const char* tag) { out.insert (out.end(), tag, tag + 4); }

/** A RIFF/WAVE file with a 16-byte format chunk and a data chunk. The data chunk's size field says
    `declaredDataSize` when given, however few bytes follow it. */
void writeWav (const juce::File& file, std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate,
               std::uint16_t bits, const std::vector<std::uint8_t>& data,
               std::optional<std::uint32_t> declaredDataSize = {})
{
    const std::uint32_t blockAlign = channels * (std::uint32_t) bits / 8;
    std::vector<std::uint8_t> out;
    putTag (out, "RIFF");
    putU32 (out, declaredDataSize ? 0xffffffffu : (std::uint32_t) (36 + data.size()));
    putTag (out, "WAVE");
    putTag (out, "fmt ");
    putU32 (out, 16);
    putU16 (out, formatTag);
    putU16 (out, channels);
    putU32 (out, rate);
    putU32 (out, rate * blockAlign);
    putU16 (out, blockAlign);
    putU16 (out, bits);
    putTag (out, "data");
    putU32 (out, declaredDataSize.value_or ((std::uint32_t) data.size()));
    out.insert (out.end(), data.begin(), data.end());
    ASSERT_TRUE (file.replaceWithData (out.data(), out.size()));
}

/** A 32-bit float WAV holding the given channels (all of one length) bit for bit. */
void writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels,
                    std::uint32_t rate = 44100)
{
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
        {
            std::uint32_t bitsOfSample;
            std::memcpy (&bitsOfSample, &channel[i], 4);
            putU32 (data, bitsOfSample);
        }
    writeWav (file, 3, (std::uint16_t) channels.size(), rate, 32, data);
}

/** A decaying 60 Hz tone of 0.2 s at 44.1 kHz whose largest absolute sample is exactly `peak`, of the
    given sign, at `hz` so that channels can differ. */
std::vector<float> kickTone (float peak, bool negativePeak = false, double hz = 60.0)
{
    constexpr int n = 8820;
    std::vector<double> shape (n);
    int loudest = 0;
    for (int i = 0; i < n; ++i)
    {
        shape[(size_t) i] = std::exp (-i / 3000.0) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0);
        if (std::abs (shape[(size_t) i]) > std::abs (shape[(size_t) loudest]))
            loudest = i;
    }
    const double scale = (double) peak / std::abs (shape[(size_t) loudest]);
    std::vector<float> tone (n);
    for (int i = 0; i < n; ++i)
        tone[(size_t) i] = (float) (shape[(size_t) i] * scale);
    const bool loudestIsNegative = shape[(size_t) loudest] < 0.0;
    if (loudestIsNegative != negativePeak)
        for (auto& s : tone)
            s = -s;
    tone[(size_t) loudest] = negativePeak ? -peak : peak;
    return tone;
}

/** Every value that `kickFileName` takes while it is watched. */
struct KickNameLog : juce::ValueTree::Listener
{
    explicit KickNameLog (juce::ValueTree stateToWatch) : state (std::move (stateToWatch)) { state.addListener (this); }
    ~KickNameLog() override { state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (property == kickFileName)
            values.push_back (tree[property].toString());
    }

    juce::ValueTree state;
    std::vector<juce::String> values;
};

juce::String kickName (const ZarnAudioProcessor& p) { return p.apvts.state[kickFileName].toString(); }

#if ZARN_TEST_FIFOS
/** Notices whether anyone opens a FIFO for reading, and lets such a reader go at once (a writer that
    opens and closes ends the reader's wait with end of file), so a faulty load fails instead of hanging. */
class FifoOpenWatch
{
public:
    explicit FifoOpenWatch (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString()),
          watcher ([this] {
              while (! stop)
              {
                  // Succeeds only while a reader has the FIFO open or is waiting in open().
                  const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                  {
                      opened = true;
                      ::close (fd);
                  }
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
              }
          })
    {
    }

    ~FifoOpenWatch()
    {
        stop = true;
        watcher.join();
    }

    bool wasOpened() const { return opened; }

private:
    std::string path;
    std::atomic<bool> stop { false };
    std::atomic<bool> opened { false };
    std::thread watcher;
};
#endif
} // namespace

TEST (KickLoading, BuiltInKicksLoadWholeAtTheirFileRateWithARootPitch)
{
    struct Case
    {
        const char* name;
        std::size_t frames;
    };
    const Case cases[] = { { "*808*", 132096 }, { "*fat*", 18487 }, { "*raw*", 12569 } };

    ZarnAudioProcessor p;
    for (int i = 0; i < 3; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        p.loadKick (c.name);

        EXPECT_EQ (kickName (p), c.name);
        ASSERT_EQ (p.kickSlots.current(), i); // a fresh table fills in index order
        const KickSlot& slot = p.kickSlots.slot (i);
        EXPECT_EQ (slot.name, c.name);
        ASSERT_NE (slot.analysis, nullptr);
        EXPECT_NE (slot.snapshot, nullptr);
        const KickAnalysis& a = *slot.analysis;
        EXPECT_EQ (a.records.size(), c.frames);
        EXPECT_EQ (a.sampleRate, 44100.0);
        EXPECT_GE (a.rootFrequency, 30.0);
        EXPECT_LE (a.rootFrequency, 160.0);

        // Scaled to a peak of 1 (up to the rounding of 1 / peak), and no channel left silent.
        float leftPeak = 0.0f, rightPeak = 0.0f;
        for (const auto& r : a.records)
        {
            ASSERT_TRUE (std::isfinite (r.left) && std::isfinite (r.right));
            leftPeak = std::max (leftPeak, std::abs (r.left));
            rightPeak = std::max (rightPeak, std::abs (r.right));
        }
        EXPECT_NEAR (std::max (leftPeak, rightPeak), 1.0f, 1.0e-6f);
        EXPECT_GT (leftPeak, 0.01f);
        EXPECT_GT (rightPeak, 0.01f);
    }
    EXPECT_EQ (p.kickSlots.slot (3).analysis, nullptr);
}

TEST (KickLoading, CachedBuiltInIsSelectedWithoutAnalysingAgain)
{
    ZarnAudioProcessor p;
    p.loadKick ("*fat*");
    p.loadKick ("*808*");
    ASSERT_EQ (p.kickSlots.current(), 1);
    const KickSlot* fat = &p.kickSlots.slot (0);
    const KickAnalysis* fatAnalysis = fat->analysis.get();
    const KickAnalysis* analysis808 = p.kickSlots.slot (1).analysis.get();
    ASSERT_NE (fatAnalysis, nullptr);
    ASSERT_NE (analysis808, nullptr);

    p.loadKick ("*fat*");
    EXPECT_EQ (kickName (p), "*fat*");
    EXPECT_EQ (p.kickSlots.current(), 0);
    EXPECT_EQ (p.kickSlots.currentSlot(), fat);
    EXPECT_EQ (p.kickSlots.slot (0).analysis.get(), fatAnalysis);
    EXPECT_EQ (p.kickSlots.slot (1).analysis.get(), analysis808);
    EXPECT_EQ (p.kickSlots.slot (2).analysis, nullptr); // nothing was inserted
}

TEST (KickLoading, FileLoadedAgainIsSelectedFromTheCacheEvenWhenChangedOrGoneOnDisk)
{
    TempDir tmp;
    const auto first = tmp["first.wav"];
    const auto second = tmp["second.wav"];
    const auto original = kickTone (0.5f);
    writeFloatWav (first, { original });
    writeFloatWav (second, { kickTone (0.5f, false, 45.0) });

    ZarnAudioProcessor p;
    const auto path = first.getFullPathName();
    p.loadKick (path);
    ASSERT_EQ (p.kickSlots.current(), 0);
    const KickAnalysis* analysis = p.kickSlots.slot (0).analysis.get();
    ASSERT_NE (analysis, nullptr);
    p.loadKick (second.getFullPathName());
    ASSERT_EQ (p.kickSlots.current(), 1);

    writeFloatWav (first, { kickTone (0.25f, true, 90.0) }); // changed on disk
    p.loadKick (path);
    EXPECT_EQ (p.kickSlots.current(), 0);
    EXPECT_EQ (p.kickSlots.slot (0).analysis.get(), analysis);
    EXPECT_EQ (kickName (p), path);
    EXPECT_EQ (analysis->records[100].left, original[100] * 2.0f); // still the first contents

    p.loadKick (second.getFullPathName());
    ASSERT_TRUE (first.deleteFile()); // gone
    p.loadKick (path);
    EXPECT_EQ (p.kickSlots.current(), 0);
    EXPECT_EQ (p.kickSlots.slot (0).analysis.get(), analysis);
    EXPECT_EQ (kickName (p), path);
    EXPECT_EQ (p.kickSlots.slot (2).analysis, nullptr);
}

TEST (KickLoading, EmptyNameLoadsWhatTheStateNamesWithoutWritingIt)
{
    TempDir tmp;
    const auto file = tmp["named.wav"];
    writeFloatWav (file, { kickTone (0.5f) });

    struct Case
    {
        const char* label;
        bool removeProperty;
        juce::String setName;  // written before loading unless empty (then as constructed)
        juce::String expected; // the property after loading and the current slot's name
        bool expectAnalysis;
    };
    const Case cases[] = {
        { "as constructed", false, {}, "*808*", true },
        { "built-in", false, "*raw*", "*raw*", true },
        { "file", false, file.getFullPathName(), file.getFullPathName(), true },
        // No name at all loads nothing: it neither selects a slot never filled (which would silence
        // the kick) nor writes a name.
        { "no property", true, {}, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ZarnAudioProcessor p;
        if (c.removeProperty)
            p.apvts.state.removeProperty (kickFileName, nullptr);
        else if (c.setName.isNotEmpty())
            p.apvts.state.setProperty (kickFileName, c.setName, nullptr);

        KickNameLog log (p.apvts.state);
        p.loadKick ({});

        EXPECT_TRUE (log.values.empty());
        EXPECT_EQ (p.apvts.state.hasProperty (kickFileName), ! c.removeProperty);
        EXPECT_EQ (kickName (p), c.expected);
        if (! c.expectAnalysis)
        {
            EXPECT_EQ (p.kickSlots.current(), -1);
            continue;
        }
        ASSERT_EQ (p.kickSlots.current(), 0);
        EXPECT_EQ (p.kickSlots.slot (0).name, c.expected.toStdString());
        EXPECT_NE (p.kickSlots.slot (0).analysis, nullptr);
    }

    // With a kick sounding, no name, or an empty one, keeps it.
    for (const bool removeProperty : { true, false })
    {
        SCOPED_TRACE (removeProperty ? "no property, a kick sounding" : "an empty name, a kick sounding");
        ZarnAudioProcessor p;
        p.loadKick ("*raw*");
        const KickSlot* sounding = p.kickSlots.currentSlot();
        ASSERT_NE (sounding, nullptr);
        if (removeProperty)
            p.apvts.state.removeProperty (kickFileName, nullptr);
        else
            p.apvts.state.setProperty (kickFileName, juce::String(), nullptr);
        p.loadKick ({});
        EXPECT_EQ (p.kickSlots.currentSlot(), sounding);
        EXPECT_EQ (p.apvts.state.hasProperty (kickFileName), ! removeProperty);
    }
}

TEST (KickLoading, PeakIsScaledToOneFromTheFirstTwoChannelsOnly)
{
    const auto quiet = kickTone (0.0001f);
    struct Case
    {
        const char* label;
        std::vector<std::vector<float>> channels;
        float gain;      // expected on every sample
        int rightSource; // the file channel that the right records hold
    };
    const Case cases[] = {
        { "mono, doubled", { kickTone (0.5f) }, 2.0f, 0 },
        { "stereo, negative peak on the right", { kickTone (0.25f), kickTone (0.5f, true, 75.0) }, 2.0f, 1 },
        { "three channels, the loud third ignored",
          { kickTone (0.5f), kickTone (0.125f, false, 75.0), kickTone (0.9f, false, 110.0) }, 2.0f, 1 },
        { "peak exactly 0.0001, left alone", { quiet, quiet }, 1.0f, 1 },
        { "peak below 0.0001, left alone", { kickTone (0.00005f) }, 1.0f, 0 },
        { "peak 0.0002, scaled", { kickTone (0.0002f) }, 5000.0f, 0 },
    };

    TempDir tmp;
    ZarnAudioProcessor p;
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = tmp.dir.getChildFile ("kick" + juce::String (index++) + ".wav");
        writeFloatWav (file, c.channels);
        p.loadKick (file.getFullPathName());

        ASSERT_EQ (kickName (p), file.getFullPathName());
        const KickSlot* slot = p.kickSlots.currentSlot();
        ASSERT_NE (slot, nullptr);
        ASSERT_NE (slot->analysis, nullptr);
        const auto& records = slot->analysis->records;
        const auto& left = c.channels[0];
        const auto& right = c.channels[(size_t) c.rightSource];
        ASSERT_EQ (records.size(), left.size());
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            ASSERT_FLOAT_EQ (records[i].left, left[i] * c.gain) << i;
            ASSERT_FLOAT_EQ (records[i].right, right[i] * c.gain) << i;
        }
    }
}

TEST (KickLoading, NonFiniteFloatSamplesLoadAsSilence)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto left = kickTone (0.5f);
    auto right = kickTone (0.25f, false, 75.0);
    const std::size_t bad[] = { 10, 500, 501, 4000 };
    left[bad[0]] = nan;
    left[bad[1]] = inf;
    right[bad[2]] = -inf;
    right[bad[3]] = -nan;

    TempDir tmp;
    const auto file = tmp["nonfinite.wav"];
    writeFloatWav (file, { left, right });
    ZarnAudioProcessor p;
    p.loadKick (file.getFullPathName());

    EXPECT_EQ (kickName (p), file.getFullPathName());
    const KickSlot* slot = p.kickSlots.currentSlot();
    ASSERT_NE (slot, nullptr);
    ASSERT_NE (slot->analysis, nullptr);
    const auto& a = *slot->analysis;
    ASSERT_EQ (a.records.size(), left.size());
    EXPECT_TRUE (std::isfinite (a.rootFrequency));
    for (std::size_t i = 0; i < a.records.size(); ++i)
    {
        const auto& r = a.records[i];
        ASSERT_TRUE (std::isfinite (r.left) && std::isfinite (r.right) && std::isfinite (r.envelope)
                     && std::isfinite (r.cyclePos))
            << i;
        // The finite peak, 0.5, sets the gain: the bad samples did not take part.
        ASSERT_EQ (r.left, std::isfinite (left[i]) ? left[i] * 2.0f : 0.0f) << i;
        ASSERT_EQ (r.right, std::isfinite (right[i]) ? right[i] * 2.0f : 0.0f) << i;
    }
}

TEST (KickLoading, FilesAtTheLimitsOfRateAndLengthLoad)
{
    struct Case
    {
        const char* label;
        std::uint32_t rate;
        std::size_t frames;
    };
    const Case cases[] = {
        { "no frames at all", 44100, 0 },
        { "100 Hz", 100, 200 },
        { "768 kHz", 768000, 20000 },
        { "exactly 30 s", 8000, 240000 },
    };

    TempDir tmp;
    ZarnAudioProcessor p;
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = tmp.dir.getChildFile ("limit" + juce::String (index++) + ".wav");
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < c.frames; ++i)
            putU16 (data, (std::uint32_t) (std::int16_t) (8000.0 * std::sin (0.05 * (double) i)) & 0xffff);
        writeWav (file, 1, 1, c.rate, 16, data);
        p.loadKick (file.getFullPathName());

        EXPECT_EQ (kickName (p), file.getFullPathName());
        const KickSlot* slot = p.kickSlots.currentSlot();
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->name, file.getFullPathName().toStdString());
        ASSERT_NE (slot->analysis, nullptr);
        EXPECT_EQ (slot->analysis->records.size(), c.frames);
        EXPECT_EQ (slot->analysis->sampleRate, (double) c.rate);
        EXPECT_EQ (slot->snapshot != nullptr, c.frames > 0); // no records, no still picture
    }
}

TEST (KickLoading, UnreadableKickKeepsThePreviousKickAndItsName)
{
    TempDir tmp;
    const auto good = tmp["good.wav"];
    writeFloatWav (good, { kickTone (0.5f) });

    struct Case
    {
        const char* label;
        juce::String name;
        juce::File fifoToWatch; // a FIFO that must never be opened
    };
    std::vector<Case> cases;
    cases.push_back ({ "unknown built-in", "*nope*", {} });
    cases.push_back ({ "built-in name in other case", "*FAT*", {} });
    cases.push_back ({ "missing file", tmp["missing.wav"].getFullPathName(), {} });

    const auto text = tmp["text.wav"];
    text.replaceWithText ("not a sound, only words\n");
    cases.push_back ({ "text file named .wav", text.getFullPathName(), {} });

    const auto wrongExtension = tmp["kick.txt"];
    good.copyFileTo (wrongExtension);
    cases.push_back ({ "a WAV under an extension no format takes", wrongExtension.getFullPathName(), {} });

    const auto folder = tmp["folder.wav"];
    folder.createDirectory();
    cases.push_back ({ "directory", folder.getFullPathName(), {} });

    // Run from the fixture directory, so that each relative form names the good file.
    // (getChildFile would take a name that starts with "~" as a home directory.)
    const juce::File home (tmp.dir.getFullPathName() + "/~zarn-no-such-user");
    home.createDirectory();
    good.copyFileTo (home.getChildFile ("good.wav"));
    for (const auto& relative : { juce::String ("good.wav"), juce::String ("./good.wav"),
                                  "../" + tmp.dir.getFileName() + "/good.wav",
                                  juce::String ("~zarn-no-such-user/good.wav") })
        cases.push_back ({ "relative path", relative, {} });

    // 16-bit stereo header whose data chunk claims 0xfffffff0 bytes (over a billion frames), 8 present.
    const auto huge = tmp["huge.wav"];
    writeWav (huge, 1, 2, 44100, 16, std::vector<std::uint8_t> (8, 0x10), 0xfffffff0u);
    cases.push_back ({ "header claiming a billion frames", huge.getFullPathName(), {} });

    // 8-bit mono at the highest rate: the claim is 4,294,967,280 frames.
    const auto hugeMono = tmp["hugemono.wav"];
    writeWav (hugeMono, 1, 1, 768000, 8, std::vector<std::uint8_t> (8, 0x90), 0xfffffff0u);
    cases.push_back ({ "header claiming four billion frames", hugeMono.getFullPathName(), {} });

    struct RateCase
    {
        const char* label;
        const char* file;
        std::uint32_t rate;
        std::size_t frames;
    };
    const RateCase rateCases[] = {
        { "50 Hz", "rate50.wav", 50, 100 },
        { "99 Hz", "rate99.wav", 99, 100 },
        { "0 Hz", "rate0.wav", 0, 100 },
        { "800 kHz", "rate800k.wav", 800000, 1000 },
        { "31 s at 8 kHz", "long.wav", 8000, 31 * 8000 },
        { "one frame over 30 s", "longer.wav", 8000, 30 * 8000 + 1 },
    };
    for (const auto& r : rateCases)
    {
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < r.frames; ++i)
            putU16 (data, (std::uint32_t) (std::int16_t) (8000.0 * std::sin (0.05 * (double) i)) & 0xffff);
        writeWav (tmp[r.file], 1, 1, r.rate, 16, data);
        cases.push_back ({ r.label, tmp[r.file].getFullPathName(), {} });
    }

#if ZARN_TEST_FIFOS
    const auto fifo = tmp["fifo.wav"];
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ "FIFO named .wav", fifo.getFullPathName(), fifo });

    const auto fifoLink = tmp["fifolink.wav"];
    ASSERT_TRUE (fifo.createSymbolicLink (fifoLink, false));
    cases.push_back ({ "link to a FIFO", fifoLink.getFullPathName(), fifo });

    // "a/link/../fifo.wav": the file system resolves it through the link to b/fifo.wav, a regular file,
    // but the framework drops "link/.." from the text and opens a/fifo.wav, a FIFO.
    tmp["a"].createDirectory();
    tmp["b"].getChildFile ("c").createDirectory(); // with its parent
    good.copyFileTo (tmp["b"].getChildFile ("fifo.wav"));
    const auto fifoBehindDots = tmp["a"].getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifoBehindDots.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (tmp["b"].getChildFile ("c").createSymbolicLink (tmp["a"].getChildFile ("link"), false));
    cases.push_back ({ "FIFO behind link/..", tmp.dir.getFullPathName() + "/a/link/../fifo.wav", fifoBehindDots });
#endif

    struct WorkingDirectory
    {
        juce::File before = juce::File::getCurrentWorkingDirectory();
        explicit WorkingDirectory (const juce::File& dir) { dir.setAsCurrentWorkingDirectory(); }
        ~WorkingDirectory() { before.setAsCurrentWorkingDirectory(); }
    } workingDirectory (tmp.dir);

    ZarnAudioProcessor p;
    p.loadKick (good.getFullPathName());
    ASSERT_EQ (p.kickSlots.current(), 0);
    const KickSlot* previous = p.kickSlots.currentSlot();
    const KickAnalysis* previousAnalysis = previous->analysis.get();
    ASSERT_NE (previousAnalysis, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + ": " + c.name);
        KickNameLog log (p.apvts.state);
        {
#if ZARN_TEST_FIFOS
            std::optional<FifoOpenWatch> watch;
            if (c.fifoToWatch != juce::File())
                watch.emplace (c.fifoToWatch);
#endif
            p.loadKick (c.name);
#if ZARN_TEST_FIFOS
            if (watch)
            {
                EXPECT_FALSE (watch->wasOpened());
            }
#endif
        }

        // Named at once, then back to the kick that still sounds.
        EXPECT_EQ (log.values, (std::vector<juce::String> { c.name, good.getFullPathName() }));
        EXPECT_EQ (kickName (p), good.getFullPathName());
        EXPECT_EQ (p.kickSlots.current(), 0);
        EXPECT_EQ (p.kickSlots.currentSlot(), previous);
        EXPECT_EQ (p.kickSlots.slot (0).analysis.get(), previousAnalysis);
        EXPECT_EQ (p.kickSlots.slot (1).analysis, nullptr);
    }
}

TEST (KickLoading, WhatSoundsSurvivesSaveAfterAFailedLoad)
{
    TempDir tmp;
    const auto good = tmp["good.wav"];
    writeFloatWav (good, { kickTone (0.5f) });
    const auto bad = tmp["bad.wav"];
    bad.replaceWithText ("not a sound");

    struct Case
    {
        const char* label;
        juce::String before;   // loaded first, if not empty
        juce::String expected; // kickFileName after the failed load of bad.wav
    };
    const Case cases[] = {
        { "a file sounding", good.getFullPathName(), good.getFullPathName() },
        { "a built-in sounding", "*raw*", "*raw*" },
        { "nothing loaded yet", {}, "*808*" }, // the name the state held
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ZarnAudioProcessor p;
        if (c.before.isNotEmpty())
            p.loadKick (c.before);
        p.loadKick (bad.getFullPathName());
        EXPECT_EQ (kickName (p), c.expected);

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        ZarnAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (kickName (reopened), c.expected);
        ASSERT_NE (reopened.kickSlots.currentSlot(), nullptr);
        EXPECT_EQ (reopened.kickSlots.currentSlot()->name, c.expected.toStdString());
        EXPECT_NE (reopened.kickSlots.currentSlot()->analysis, nullptr);
    }
}

TEST (KickLoading, APathThatCannotBeReadNowStaysInTheState)
{
    TempDir tmp;
    const auto later = tmp["mounted-later"].getChildFile ("kick.wav"); // its folder does not exist yet
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZARNSettings kickFileName=\""
                              + later.getFullPathName() + "\" version=\"1.0.0\"/>";
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt ((int) text.getNumBytesAsUTF8());
    block.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.writeByte (0);

    ZarnAudioProcessor p;
    p.setStateInformation (block.getData(), (int) block.getDataSize());
    EXPECT_EQ (kickName (p), later.getFullPathName());
    EXPECT_EQ (p.kickSlots.currentSlot(), nullptr); // silent meanwhile
    p.loadKick ({});                                // as the editor does when it opens
    EXPECT_EQ (kickName (p), later.getFullPathName());

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    // Once the drive is back, the saved project plays its kick.
    ASSERT_TRUE (later.getParentDirectory().createDirectory());
    writeFloatWav (later, { kickTone (0.5f) });
    ZarnAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (kickName (reopened), later.getFullPathName());
    ASSERT_NE (reopened.kickSlots.currentSlot(), nullptr);
    EXPECT_EQ (reopened.kickSlots.currentSlot()->name, later.getFullPathName().toStdString());
}

#if ! JUCE_WINDOWS
TEST (KickLoading, AFileNameThatIsNotUtf8KeepsTheKickThatSounds)
{
    // A sample pack made on Windows and unpacked on Linux: the name on disk is Latin-1. The framework
    // hands a dropped file's path over as the bytes of its URI, unchecked; the state could name those
    // bytes in no text, so the kick is not loaded (and no later conversion of its name runs past it).
    TempDir tmp;
    const auto latin1Path = tmp.dir.getFullPathName().toStdString() + "/C\xE0ssa Kick \xE9l\xE9gante.wav";
    const auto utf8Twin = tmp["C\xC3\xA0ssa Kick \xC3\xA9l\xC3\xA9gante.wav"];
    writeFloatWav (utf8Twin, { kickTone (0.5f) });
    {
        const auto plain = tmp["plain.wav"];
        writeFloatWav (plain, { kickTone (0.25f, false, 90.0) });
        ASSERT_EQ (std::rename (plain.getFullPathName().toRawUTF8(), latin1Path.c_str()), 0);
    }
    // As the framework's drop on Linux decodes the file's URI.
    const auto dropped = juce::URL::removeEscapeChars (tmp.dir.getFullPathName() + "/C%E0ssa%20Kick%20%E9l%E9gante.wav");
    ASSERT_EQ (dropped.toStdString(), latin1Path);

    ZarnAudioProcessor p;
    p.loadKick ("*raw*");
    const KickSlot* sounding = p.kickSlots.currentSlot();
    ASSERT_NE (sounding, nullptr);

    KickNameLog log (p.apvts.state);
    p.loadKick (dropped);
    EXPECT_TRUE (log.values.empty());
    EXPECT_EQ (p.kickSlots.currentSlot(), sounding);
    EXPECT_EQ (kickName (p), "*raw*");

    // A failed load after it gives the state the name of the kick that sounds, read back from its slot.
    const auto bad = tmp["bad.wav"];
    bad.replaceWithText ("not a sound");
    p.loadKick (bad.getFullPathName());
    EXPECT_EQ (kickName (p), "*raw*");

    // The same name in UTF-8 loads, and names itself in the state as readable text.
    p.loadKick (utf8Twin.getFullPathName());
    ASSERT_NE (p.kickSlots.currentSlot(), nullptr);
    EXPECT_EQ (p.kickSlots.currentSlot()->name, utf8Twin.getFullPathName().toStdString());
    EXPECT_EQ (kickName (p), utf8Twin.getFullPathName());
    EXPECT_TRUE (kickName (p).contains (juce::String (juce::CharPointer_UTF8 ("C\xC3\xA0ssa Kick \xC3\xA9l\xC3\xA9gante"))));
}
#endif
