// The kick analysis of any decoded audio, as the processor hands it over after a load: finite samples,
// a rate the load accepts, mono or two channels.
//   bytes 0..3  the rate: 100 Hz + (little-endian value modulo 7,679,001) tenths of a hertz, so 100..768,000 Hz
//   byte 4      bit 0: two channels; bits 1..4: the level, a halving per step
//   the rest    16-bit little-endian samples (interleaved when there are two channels)
#include "FuzzTarget.h"
#include "analysis/KickAnalyser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint32_t rateValue = (std::uint32_t) data[0] | ((std::uint32_t) data[1] << 8)
                                    | ((std::uint32_t) data[2] << 16) | ((std::uint32_t) data[3] << 24);
    const double rate = 100.0 + (double) (rateValue % 7679001u) / 10.0;
    const bool stereo = (data[4] & 1) != 0;
    const float level = std::ldexp (1.0f / 32768.0f, -((data[4] >> 1) & 15));

    const std::size_t channels = stereo ? 2 : 1;
    const std::size_t n = (size - 5) / (2 * channels);
    std::vector<float> left (n), right (stereo ? n : 0);
    const std::uint8_t* in = data + 5;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t ch = 0; ch < channels; ++ch, in += 2)
        {
            const auto sample = (float) (std::int16_t) (std::uint16_t) (in[0] | (in[1] << 8)) * level;
            (ch == 0 ? left : right)[i] = sample;
        }

    static KickAnalyser analyser;
    auto analysis = analyseKick (analyser, left.data(), stereo ? right.data() : left.data(), n, rate);
    return 0;
}
