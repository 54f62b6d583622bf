// The three built-in kicks as committed under src/resources: the exact WAVE layouts that the plug-in's
// loader is specified against, and sounds whose falling pitch the kick analysis follows to a root.

#include "analysis/KickAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<unsigned char> readResource(const std::string& fileName)
{
    std::ifstream in(std::string(ZARN_RESOURCES_DIR) + "/" + fileName, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::uint32_t u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t u16(const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

struct Chunk
{
    std::string id;
    std::uint32_t size;
    const unsigned char* data;
};

/** The chunks of a RIFF/WAVE file in file order; empty when the RIFF header or a chunk size is wrong. */
std::vector<Chunk> chunksOf(const std::vector<unsigned char>& file)
{
    std::vector<Chunk> out;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0
        || u32(file.data() + 4) != file.size() - 8)
        return out;
    std::size_t pos = 12;
    while (pos + 8 <= file.size())
    {
        Chunk c { std::string((const char*) file.data() + pos, 4), u32(file.data() + pos + 4), file.data() + pos + 8 };
        pos += 8 + c.size + (c.size & 1);
        if (pos > file.size())
            return {};
        out.push_back(c);
    }
    return out;
}

struct Decoded
{
    std::vector<float> left, right;
};

Decoded decode(const Chunk& fmt, const Chunk& data)
{
    Decoded d;
    const bool isFloat = u16(fmt.data) == 3;
    const std::uint32_t frames = data.size / u16(fmt.data + 12);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            float v;
            if (isFloat)
                std::memcpy(&v, data.data + i * 8 + ch * 4, 4);
            else
                v = (float) (std::int16_t) u16(data.data + i * 4 + ch * 2) / 32768.0f;
            (ch == 0 ? d.left : d.right).push_back(v);
        }
    return d;
}
} // namespace

TEST(BuiltInKicks, FilesHaveTheExactLayoutsTheLoaderExpects)
{
    struct Case
    {
        const char* file;
        std::size_t bytes;
        std::vector<std::string> chunkOrder;
        std::uint16_t formatTag, bitsPerSample, blockAlign;
        std::uint32_t frames;
    };
    const Case cases[] = {
        { "kick808.wav", 528488, { "JUNK", "fmt ", "data" }, 1, 16, 4, 132096 },
        { "kickFat.wav", 148126, { "fmt ", "fact", "data", "PEAK", "LIST" }, 3, 32, 8, 18487 },
        { "kickRaw.wav", 100782, { "fmt ", "fact", "data", "PEAK", "LIST" }, 3, 32, 8, 12569 },
    };
    for (const Case& c : cases)
    {
        const auto file = readResource(c.file);
        ASSERT_EQ(file.size(), c.bytes) << c.file;
        const auto chunks = chunksOf(file);
        std::vector<std::string> order;
        for (const Chunk& ch : chunks)
            order.push_back(ch.id);
        ASSERT_EQ(order, c.chunkOrder) << c.file;

        const Chunk& fmt = *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& ch) { return ch.id == "fmt "; });
        const Chunk& data = *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& ch) { return ch.id == "data"; });
        EXPECT_EQ(u16(fmt.data), c.formatTag) << c.file;
        EXPECT_EQ(u16(fmt.data + 2), 2) << c.file;
        EXPECT_EQ(u32(fmt.data + 4), 44100u) << c.file;
        EXPECT_EQ(u32(fmt.data + 8), 44100u * c.blockAlign) << c.file;
        EXPECT_EQ(u16(fmt.data + 12), c.blockAlign) << c.file;
        EXPECT_EQ(u16(fmt.data + 14), c.bitsPerSample) << c.file;
        EXPECT_EQ(data.size, c.frames * c.blockAlign) << c.file;
        if (c.formatTag == 3)
        {
            EXPECT_EQ(fmt.size, 18u) << c.file; // WAVEFORMATEX with an empty extension
            EXPECT_EQ(u32(chunks[1].data), c.frames) << c.file;
        }
        else
        {
            EXPECT_EQ(chunks[0].size, 52u);
            EXPECT_EQ(fmt.size, 16u);
        }
    }
}

TEST(BuiltInKicks, EachHasAFallingPitchThatSettlesOnItsRoot)
{
    struct Case
    {
        const char* file;
        double rootLo, rootHi;     // Hz
        double minStartRatio;      // pitch of the first cycles over the root
        double minSeconds, maxSeconds; // time until the envelope has fallen 40 dB
    };
    const Case cases[] = {
        { "kick808.wav", 45.0, 52.0, 2.0, 1.5, 3.0 }, // long, deep, gliding
        { "kickFat.wav", 54.0, 60.0, 2.0, 0.3, 0.42 }, // fat and punchy
        { "kickRaw.wav", 66.0, 78.0, 2.5, 0.1, 0.29 }, // short, raw, clicky
    };
    KickAnalyser analyser;
    for (const Case& c : cases)
    {
        const auto file = readResource(c.file);
        const auto chunks = chunksOf(file);
        ASSERT_FALSE(chunks.empty()) << c.file;
        const Chunk& fmt = *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& ch) { return ch.id == "fmt "; });
        const Chunk& data = *std::find_if(chunks.begin(), chunks.end(), [](const Chunk& ch) { return ch.id == "data"; });
        Decoded d = decode(fmt, data);

        // Scaled to a peak of 1, as the loader does.
        float peak = 0.0f;
        for (const auto* ch : { &d.left, &d.right })
            for (float v : *ch)
                peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.5f) << c.file;
        for (auto* ch : { &d.left, &d.right })
            for (float& v : *ch)
                v *= 1.0f / peak;

        const auto a = analyseKick(analyser, d.left.data(), d.right.data(), d.left.size(), 44100.0);
        EXPECT_GE(a->rootFrequency, c.rootLo) << c.file;
        EXPECT_LE(a->rootFrequency, c.rootHi) << c.file;

        // The cycle position counts cycles, so its slope is the sounding frequency. Over the first 3 ms of
        // marked cycles the kick is far above its root.
        const auto first = (std::size_t) a->firstMark;
        const std::size_t span = 132; // 3 ms
        ASSERT_LT(first + span, a->records.size()) << c.file;
        const double startFrequency = (a->records[first + span].cyclePos - a->records[first].cyclePos) * 44100.0 / span;
        EXPECT_GT(startFrequency, c.minStartRatio * a->rootFrequency) << c.file << " starts at " << startFrequency;

        // Decay: the last sample where the envelope is still within 40 dB of its peak.
        float top = 0.0f;
        for (const auto& r : a->records)
            top = std::max(top, r.envelope);
        std::size_t lastLoud = 0;
        for (std::size_t i = 0; i < a->records.size(); ++i)
            if (a->records[i].envelope > top * 0.01f)
                lastLoud = i;
        const double seconds = (double) lastLoud / 44100.0;
        EXPECT_GE(seconds, c.minSeconds) << c.file;
        EXPECT_LE(seconds, c.maxSeconds) << c.file;
    }
}
