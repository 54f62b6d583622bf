/*
 * Parses a WAV file held wholly in memory. It checks the RIFF/WAVE header, then walks the chunks.
 * An integer-PCM fmt chunk supplies channel count, rate and bit depth. A later 16-bit data chunk
 * becomes one float vector per channel in [-1, 1). A file failing the header check, or whose data
 * comes without a usable fmt before it, yields no channels.
 */
#pragma once

// A minimal reader for the 16-bit PCM WAV fixtures of the engine tests, which link no audio-file library.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct TestWav
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

/** Reads a little-endian 16-bit PCM RIFF/WAVE file; returns no channels when the file is not one. */
inline TestWav readTestWav(const std::string& path)
{
    TestWav wav;
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Little-endian readers: u16 joins two bytes, u32 joins two u16 halves.
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return wav;

    std::uint32_t channelCount = 0;
    std::uint32_t bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // A chunk claiming more bytes than remain ends the walk, so a truncated file keeps
        // whatever was read before it.
        if (body + size > bytes.size())
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && u16(body) == 1)
        {
            channelCount = u16(body + 2);
            wav.sampleRate = u32(body + 4);
            bits = u16(body + 14);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && bits == 16 && channelCount > 0)
        {
            const std::size_t frames = size / (2 * channelCount);
            wav.channels.assign(channelCount, std::vector<float>(frames));
            for (std::size_t i = 0; i < frames; ++i)
                for (std::uint32_t c = 0; c < channelCount; ++c)
                {
                    const auto sample = static_cast<std::int16_t>(u16(body + 2 * (i * channelCount + c)));
                    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just below 1.
                    wav.channels[c][i] = static_cast<float>(sample) / 32768.0f;
                }
        }
        // Chunk bodies are padded to even length, so an odd size skips one more byte.
        at = body + size + (size & 1);
    }
    return wav;
}
