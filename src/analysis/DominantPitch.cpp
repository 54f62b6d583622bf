/*
 * Scores each cycle that has a positive pitch by its own weight and by how closely the cycles
 * right after it keep that pitch, and returns the highest-scoring one.
 */
#include "analysis/DominantPitch.h"

#include <algorithm>
#include <cmath>

DominantPitch pickDominantPitch(const CycleEntry* cycles, const float* weights, std::size_t count,
                                unsigned window, float decay, float tolerance)
{
    DominantPitch result;
    // Starts below any finite score, so the first pitched cycle is chosen unless a later one
    // scores strictly higher.
    float best = -3.4028235e38f;
    for (std::size_t i = 0; i < count; ++i)
    {
        const float pitch = cycles[i].pitch;
        if (!(pitch > 0.0f))
            continue;
        // Only the candidate's own weight counts; its followers add only by how close their pitch stays.
        float score = weights[i] * tolerance * tolerance;
        float fade = 1.0f;
        const std::size_t end = std::min(count, i + window);
        // With tolerance 1, decay 0.85 and weight 1, followers at distances 0 and 0.5 add 0.85 and
        // 0.25 × 0.7225, for a score of about 2.03.
        for (std::size_t j = i + 1; j < end; ++j)
        {
            const float d = std::fabs(pitch - cycles[j].pitch);
            if (d > tolerance)
                break;
            fade = fade * decay;
            score += (tolerance - d) * (tolerance - d) * fade * weights[i];
        }
        if (score > best)
        {
            best = score;
            result = {pitch, static_cast<int>(i)};
        }
    }
    return result;
}
