#pragma once

#include <cstddef>
#include <memory>

/** Real-to-complex FFT of power-of-two length: float in and out, double precision inside.
    The inverse carries the factor 1/L, so inverse(forward(x)) gives x back up to rounding. */
class RealFft
{
public:
    RealFft();
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    /** Prepares the transform for length L (a power of two, at least 2); does nothing when L is unchanged. */
    void init(std::size_t length);

    /** The length of the last init, 0 before the first. */
    std::size_t size() const noexcept { return length; }

    /** L samples in; L/2 + 1 real and L/2 + 1 imaginary parts out (the imaginary parts of bins 0 and L/2 are 0). */
    void forward(const float* input, float* re, float* im);

    /** L/2 + 1 real and imaginary parts in; L samples out, scaled by 1/L. */
    void inverse(const float* re, const float* im, float* output);

private:
    struct Plans;
    std::size_t length = 0;
    std::unique_ptr<Plans> plans;
};
