/*
 * Checks that HalfBandDownsampler gives the same bits as the framework's three-channel, one-stage
 * (2x) oversampler on the way down. For each block, up-sampling silence only exposes the
 * oversampler's 2n-sample buffer, which is then filled with random samples. The same samples go to
 * the downsampler, split into even and odd halves. Both outputs are compared byte by byte, and
 * historySilent is checked at the start, after a round of zeros and in the final round.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "processor/HalfBandDownsampler.h"

// The block form of the way down against the framework's oversampler it reproduces: the same input, block
// after block of changing sizes, must give the same bits.
TEST (HalfBandDownsampler, MatchesTheFrameworksDownSamplingBitForBit)
{
    constexpr int maxBlock = 512;
    juce::dsp::Oversampling<float> oversampler (3, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                               true, true);
    oversampler.initProcessing (maxBlock);
    HalfBandDownsampler downsampler;
    // Prepared with the same maximum block as the oversampler, after its initProcessing call.
    ASSERT_TRUE (downsampler.prepare (maxBlock, oversampler));
    EXPECT_TRUE (downsampler.historySilent());

    juce::AudioBuffer<float> silence (3, maxBlock), expected (3, maxBlock), actual (3, maxBlock);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const int sizes[] = { 1, 7, 64, 100, 512, 2, 39, 40, 41, 300 };
    int block = 0;
    for (int round = 0; round < 6; ++round)
        for (int n : sizes)
        {
            SCOPED_TRACE (juce::String ("block ") + juce::String (block++) + " of " + juce::String (n));
            silence.clear();
            juce::dsp::AudioBlock<float> silent (silence.getArrayOfWritePointers(), 3, (size_t) n);
            // The upsampled contents are discarded; only the returned 2n-sample block is used, as
            // the input that processSamplesDown will read.
            auto engine = oversampler.processSamplesUp (silent);
            for (int ch = 0; ch < 3; ++ch)
                for (int s = 0; s < 2 * n; ++s)
                {
                    // Loud, quiet, tiny and zero stretches alike.
                    const float scale = round == 3 ? 0.0f : (round == 4 ? 1e-30f : (s % 50 < 5 ? 0.0f : 1.0f));
                    const float x = uniform (random) * scale;
                    engine.setSample (ch, s, x);
                    (s % 2 == 0 ? downsampler.evenSamples (ch) : downsampler.oddSamples (ch))[s / 2] = x;
                }
            juce::dsp::AudioBlock<float> out (expected.getArrayOfWritePointers(), 3, (size_t) n);
            oversampler.processSamplesDown (out);
            float* const outs[3] = { actual.getWritePointer (0), actual.getWritePointer (1), actual.getWritePointer (2) };
            downsampler.process (n, outs);
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), actual.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "channel " << ch;
            // After a whole round of zeros, nothing is remembered.
            if (round == 3 && n == 300)
            {
                // A block of 300 ends each round, so at this point all of round 3 has been zeros.
                EXPECT_TRUE (downsampler.historySilent());
            }
            if (round == 5)
            {
                // Round 5 feeds loud random input, so the history cannot be silent.
                EXPECT_FALSE (downsampler.historySilent());
            }
        }
}
