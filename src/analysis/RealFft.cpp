/*
 * Wraps a pair of FFTW double-precision plans, real-to-complex and complex-to-real, for one
 * transform length, copying float data into and out of FFTW's own buffers. Plans owns the buffers
 * and plans. init rebuilds them only when the length changes, and it must run before forward or
 * inverse. Every plan creation and destruction holds one process-wide mutex.
 */
#include "analysis/RealFft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace
{
// FFTW's planner is not thread-safe, and several plug-in instances share one process.
std::mutex& plannerMutex()
{
    // A function-local static is initialised once even under concurrent first calls, so every
    // instance locks the same mutex.
    static std::mutex mutex;
    return mutex;
}
} // namespace

struct RealFft::Plans
{
    double* time = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;

    explicit Plans(std::size_t length)
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        time = fftw_alloc_real(length);
        spectrum = fftw_alloc_complex(length / 2 + 1);
        if (time != nullptr && spectrum != nullptr)
        {
            // ESTIMATE picks the same plan every run; MEASURE may not, and the last bits follow the plan.
            const int n = static_cast<int>(length);
            forward = fftw_plan_dft_r2c_1d(n, time, spectrum, FFTW_ESTIMATE);
            inverse = fftw_plan_dft_c2r_1d(n, spectrum, time, FFTW_ESTIMATE);
        }
        // Whatever was allocated is freed here, because a constructor that throws never runs its
        // destructor.
        if (forward == nullptr || inverse == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock(plannerMutex());
        release();
    }

    void release()
    {
        if (forward != nullptr)
            fftw_destroy_plan(forward);
        if (inverse != nullptr)
            fftw_destroy_plan(inverse);
        fftw_free(time);
        fftw_free(spectrum);
        forward = inverse = nullptr;
        time = nullptr;
        spectrum = nullptr;
    }
};

RealFft::RealFft() = default;
RealFft::~RealFft() = default;

void RealFft::init(std::size_t newLength)
{
    if (newLength == length && plans != nullptr)
        return;
    // These are cleared first so that a throwing build leaves no plans and length 0, and the next
    // init builds again.
    plans.reset();
    length = 0;
    plans = std::make_unique<Plans>(newLength);
    length = newLength;
}

void RealFft::forward(const float* input, float* re, float* im)
{
    for (std::size_t i = 0; i < length; ++i)
        plans->time[i] = input[i];
    fftw_execute(plans->forward);
    const std::size_t bins = length / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k)
    {
        re[k] = static_cast<float>(plans->spectrum[k][0]);
        im[k] = static_cast<float>(plans->spectrum[k][1]);
    }
    // For a real input of even length, bins 0 and length / 2 have no imaginary part, so they are
    // set to exactly 0.
    im[0] = 0.0f;
    im[bins - 1] = 0.0f;
}

void RealFft::inverse(const float* re, const float* im, float* output)
{
    const std::size_t bins = length / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k)
    {
        plans->spectrum[k][0] = re[k];
        plans->spectrum[k][1] = im[k];
    }
    // c2r overwrites its input, which is our own copy here.
    fftw_execute(plans->inverse);
    // FFTW's transforms are unnormalised. Without this scale, length 4 would return four times the
    // input after forward then inverse.
    const double scale = 1.0 / static_cast<double>(length);
    for (std::size_t i = 0; i < length; ++i)
        output[i] = static_cast<float>(plans->time[i] * scale);
}
