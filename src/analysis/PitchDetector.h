#pragma once

#include "analysis/RealFft.h"

#include <cstddef>
#include <memory>
#include <vector>

/** Estimates the fundamental frequency of one frame from its autocorrelation. */
struct PitchDetector
{
    std::size_t frameSize = 8192;
    std::unique_ptr<RealFft> fft;  // initialised for fftSize on first use
    std::size_t fftSize = 16384;   // always 2 x frameSize
    std::vector<float> re;         // fftSize / 2 + 1 bins
    std::vector<float> im;         // fftSize / 2 + 1 bins
    std::vector<float> work;       // fftSize time-domain values
    float sampleRate = 44100.0f;

    PitchDetector();

    /** Sets the frame size N (transform length 2N) and the rate; a fractional part of the rate is dropped. */
    void resize(std::size_t newFrameSize, double rate);

    /** Returns the frame's frequency in Hz (always above 18.35), or -1 when the frame shows no pitch.
        Reads frameSize samples. */
    float detectPitch(const float* frame);
};

/** Unnormalised autocorrelation of frameSize samples, zero-padded to fftSize; the second half holds
    the negative lags in mirrored order. */
std::vector<float> autocorrelate(PitchDetector& detector, const float* frame);

/** Index of the highest local maximum of every positive lobe after the one around lag 0, in increasing order. */
std::vector<int> findKeyMaxima(const std::vector<float>& r);
