// The Ogg Vorbis check against the decoder it guards: page structure, one logical stream at a time, and
// setup headers changed byte by byte.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "input/OggVorbisCheck.h"

#include "../support/HostileKickFiles.h"

namespace
{
using Block = std::vector<std::uint8_t>;

Block toBytes (const juce::MemoryBlock& m)
{
    const auto* p = static_cast<const std::uint8_t*> (m.getData());
    return Block (p, p + m.getSize());
}

Block recording()
{
    juce::MemoryBlock m;
    EXPECT_TRUE (juce::File (ZARN_TEST_DATA_DIR).getChildFile ("ElectricEmpireKit/EE_Kick_Stomp.ogg").loadFileAsData (m));
    return toBytes (m);
}

bool sound (const Block& b) { return isSoundOggVorbis (b.data(), b.size()); }

struct Page
{
    std::size_t start, size;
};

std::vector<Page> pages (const Block& b)
{
    std::vector<Page> list;
    for (std::size_t pos = 0; pos + 27 <= b.size();)
    {
        std::size_t size = 27 + b[pos + 26];
        for (std::size_t i = 0; i < b[pos + 26]; ++i)
            size += b[pos + 27 + i];
        list.push_back ({ pos, size });
        pos += size;
    }
    return list;
}

void fixChecksum (Block& b, const Page& page)
{
    std::memset (&b[page.start + 22], 0, 4);
    const auto crc = hostilekicks::oggPageChecksum (&b[page.start], page.size);
    for (int i = 0; i < 4; ++i)
        b[page.start + 22 + (std::size_t) i] = (std::uint8_t) (crc >> (8 * i));
}

/** Decodes the whole file with the framework's reader (libvorbis underneath). */
void decodeAll (const Block& b)
{
    juce::OggVorbisAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (b.data(), b.size(), false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > 1 << 20 || reader->numChannels > 8)
        return;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}
} // namespace

TEST (OggVorbisCheck, PageAndStreamStructure)
{
    const auto mono = toBytes (hostilekicks::oggVorbis (1));
    const auto stereo = toBytes (hostilekicks::oggVorbis (2));
    juce::OggVorbisAudioFormat format;
    const auto otherRate = toBytes (hostilekicks::encoded (format, 48000.0, 1, 16, 4800, 4));
    ASSERT_TRUE (sound (mono));
    ASSERT_TRUE (sound (stereo));
    ASSERT_TRUE (sound (otherRate));
    const auto monoPages = pages (mono);
    ASSERT_GE (monoPages.size(), 3u);

    const auto join = [] (Block a, const Block& b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };
    auto badChecksum = mono;
    badChecksum[monoPages[1].start + 40] ^= 1;
    auto cutLastPage = mono;
    cutLastPage.resize (monoPages.back().start + monoPages.back().size / 2);
    auto pageLost = toBytes (hostilekicks::encoded (format, 44100.0, 1, 16, 441000, 4));
    const auto longPages = pages (pageLost);
    ASSERT_GE (longPages.size(), 4u);
    pageLost.erase (pageLost.begin() + (long) longPages[2].start, pageLost.begin() + (long) (longPages[2].start + longPages[2].size));
    // Two streams at once: the second stream's first page comes before the first stream ends.
    auto interleaved = mono;
    const auto otherBos = Block (otherRate.begin(), otherRate.begin() + (long) pages (otherRate)[0].size);
    interleaved.insert (interleaved.begin() + (long) monoPages[1].start, otherBos.begin(), otherBos.end());

    struct Case
    {
        const char* what;
        Block bytes;
        bool sound;
    };
    const Case cases[] = {
        { "chained streams of equal channels and rate", join (stereo, toBytes (hostilekicks::oggVorbis (2))), true },
        { "a cut last page, which the decoder never sees", cutLastPage, true },
        { "junk after the last page", join (mono, Block (100, 0x20)), true },
        { "chained stereo then mono", join (stereo, mono), false },
        { "chained mono then stereo", join (mono, stereo), false },
        { "chained streams of different rates", join (mono, otherRate), false },
        { "the same stream twice (one serial number)", join (mono, mono), false },
        { "a page whose checksum fails", badChecksum, false },
        { "a page missing from the sequence", pageLost, false },
        { "two logical streams at once", interleaved, false },
        { "a page behind junk", join (Block (100, 0x20), mono), false },
        { "nothing", Block(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sound (c.bytes), c.sound) << c.what;
}

TEST (OggVorbisCheck, SetupHeadersChangedByteByByteAreRefusedOrDecodeSafely)
{
    // Every byte of the comment and setup headers' page, set to a few values with the checksum made
    // right: what the check lets through is decoded whole here, so a division by zero or a bad index in
    // the decoder fails this test by a crash.
    const auto original = recording();
    const auto list = pages (original);
    ASSERT_GE (list.size(), 2u);
    const auto page = list[1];
    const auto body = page.start + 27 + original[page.start + 26];
    ASSERT_TRUE (sound (original));

    int refused = 0, passed = 0;
    for (auto pos = body; pos < page.start + page.size; ++pos)
    {
        const std::uint8_t b = original[pos];
        for (const std::uint8_t value : std::set<std::uint8_t> { 0x00, 0xff, (std::uint8_t) (b ^ 0x01), (std::uint8_t) (b ^ 0x10), (std::uint8_t) (b ^ 0x80) })
        {
            if (value == b)
                continue;
            auto changed = original;
            changed[pos] = value;
            fixChecksum (changed, page);
            if (! sound (changed))
            {
                ++refused;
                continue;
            }
            ++passed;
            decodeAll (changed);
        }
    }
    // Most changes break a codebook, whose bits leave no slack; some land in values any stream may hold.
    EXPECT_GT (refused, 10000);
    EXPECT_GT (passed, 100);
    std::printf ("  %d changed setup pages refused, %d decoded\n", refused, passed);
}
