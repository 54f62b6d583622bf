#pragma once

#include <cstddef>
#include <cstring>

#include "engine/KickAnalysis.h"
#include "engine/ScopeEntries.h"
#include "engine/VectorLanes.h"
#include "engine/VoiceOutput.h"

/** Fades the kick out after a hold time, counted only while bass notes are held. */
struct KickBassBlendGate
{
    const double* rate = nullptr; // the processor's engine rate
    double holdSeconds = 0.0;
    double blendSeconds = 0.0;
    int holdCount = 0;
    int blendCount = 0;           // fade steps left minus one; -1 = fade finished
    double gain = 0.0;
};

/** Plays the current kick analysis at the kick voice's pitch. */
struct KickPlayer
{
    const double* rate = nullptr;
    KickAnalysis* current = nullptr; // set once per block by the audio thread; not owned
    KickBassBlendGate* gate = nullptr;
    double level = 0.0;
    double blend = 0.0;
    double cycleRate = 0.0;
};

/** One output sample pair of the kick reader. */
struct KickStereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

/** Restarts the reader at record 0; an analysis with fewer than 2 records is left as it is (false). */
inline bool resetKickReader (KickAnalysis& a) noexcept
{
    if (a.records.size() < 2)
        return false;

    a.position = 0.0;
    a.cyclePos = a.records[0].cyclePos;
    a.prevCyclePos = -1.0;
    a.envelope = 1.0;
    return true;
}

namespace kick_reader_detail
{
/** Catmull-Rom between p1 and p2 at t, in float with float literals; T is float or a vector of floats, each
    lane taking the same operations in the same order. */
template <typename T>
inline T catmullRom (T p0, T p1, T p2, T p3, float t) noexcept
{
    return p1 + t * (0.5f * p2 - 0.5f * p0
                     + t * (2.0f * p2 + p0 - (0.5f * p3 + 2.5f * p1)
                            + t * (0.5f * p3 + 1.5f * p1 - (0.5f * p0 + 1.5f * p2))));
}

#ifdef ZARN_VECTOR_LANES
typedef float Float4 __attribute__ ((vector_size (16)));
typedef unsigned long long Bits2 __attribute__ ((vector_size (16)));
#endif
} // namespace kick_reader_detail

/** Advances the reader by one engine sample at frequency f and returns the interpolated left/right pair;
    an ended reader returns silence and stays ended. */
inline KickStereoSample stepKickReader (KickAnalysis& a, double frequency, double rate) noexcept
{
    if (a.position < 0.0)
        return {};

    a.prevCyclePos = a.cyclePos;

    const double g = a.rootFrequency == 0.0 ? 1.0
                                            : (frequency * a.sampleRate) / (a.rootFrequency * rate);
    const double h = a.position + g;
    const double last = (double) a.records.size() - 1.0;

    // Written so that a NaN position or step (and a step that would run before record 0) ends the kick
    // instead of reaching an index; the last record is never the left point of an interpolation.
    if (! (h >= 0.0 && h < last))
    {
        a.position = -1.0;
        a.cyclePos = 0.0;
        a.envelope = 0.0;
        return {};
    }

    const auto m = (std::size_t) h;
    const float u = (float) (h - (double) m); // rounded once; every interpolation below uses this value
    const std::size_t n = a.records.size();
    const KickCycleRecord& r1 = a.records[m];
    const KickCycleRecord& r2 = a.records[m + 1];

    a.cyclePos = (double) u * r2.cyclePos + (1.0 - (double) u) * r1.cyclePos;
    a.position = h;
    // First product in double, second in float, sum in double.
    a.envelope = (double) r1.envelope * (1.0 - (double) u) + (double) (u * r2.envelope);

    const KickCycleRecord* r0 = m == 0 ? nullptr : &a.records[m - 1];
    const KickCycleRecord* r3 = m + 2 >= n ? nullptr : &a.records[m + 2];

    KickStereoSample out;
#ifdef ZARN_VECTOR_LANES
    // Left and right side by side in the lanes of one vector (the other two lanes are 0 and unused). The pair
    // goes in as one 64-bit load into the low half of a register: built in memory instead (a 16-byte zero,
    // then 8 bytes over it, read back whole), each vector would wait for a store that cannot be forwarded.
    const auto pair = [] (const KickCycleRecord* r) noexcept
    {
        unsigned long long bits = 0;
        if (r != nullptr)
            std::memcpy (&bits, &r->left, sizeof bits);
        const kick_reader_detail::Bits2 v { bits, 0 };
        return (kick_reader_detail::Float4) v;
    };
    const kick_reader_detail::Float4 lr = kick_reader_detail::catmullRom (pair (r0), pair (&r1), pair (&r2), pair (r3), u);
    out.left = lr[0];
    out.right = lr[1];
#else
    out.left = kick_reader_detail::catmullRom (r0 != nullptr ? r0->left : 0.0f, r1.left, r2.left,
                                               r3 != nullptr ? r3->left : 0.0f, u);
    out.right = kick_reader_detail::catmullRom (r0 != nullptr ? r0->right : 0.0f, r1.right, r2.right,
                                                r3 != nullptr ? r3->right : 0.0f, u);
#endif
    return out;
}

/** Once per engine sample after both voices: a kick note start restarts the hold and the fade, which
    count down only while bass notes are held. */
inline void tickBlendGate (KickBassBlendGate& gate, const VoiceOutput& kick, const VoiceOutput& bass) noexcept
{
    if (kick.started != 0)
    {
        gate.holdCount = (int) (gate.holdSeconds * *gate.rate);
        gate.blendCount = (int) (gate.blendSeconds * *gate.rate);
        gate.gain = 1.0;
    }

    if (bass.noNotes == 0)
    {
        if (gate.holdCount > 0)
            --gate.holdCount;
        else if (gate.gain > 0.0 && gate.blendCount >= 0)
        {
            // Dividing the rest by the steps left lands on exactly 0 at the last step.
            gate.gain -= gate.gain / (double) (gate.blendCount + 1);
            --gate.blendCount;
        }
    }
}

/** Once per engine sample: plays the current analysis at frequency f (the tuned kick frequency) and
    returns the kick's output pair before the volume, with its pitch match. A caller that keeps no pitch
    match of this sample may skip it (the entry then carries -1). */
inline KickScopeEntry tickKickPlayer (KickPlayer& p, const VoiceOutput& kick, double frequency,
                                      bool withPitchMatch = true) noexcept
{
    // Not greater than 0 includes NaN: such a frequency is silence, never a read position.
    if (p.current == nullptr || ! (frequency > 0.0))
    {
        p.level = 0.0;
        p.cycleRate = 0.0;
        return {};
    }

    KickAnalysis& a = *p.current;
    const double rate = *p.rate;
    p.blend = p.gate->gain;

    if (kick.started != 0)
        resetKickReader (a);

    const KickStereoSample s = stepKickReader (a, frequency, rate);

    p.cycleRate = (a.prevCyclePos >= 0.0 && a.cyclePos > a.prevCyclePos) ? (a.cyclePos - a.prevCyclePos) * rate
                                                                          : 0.0;
    p.level = (double) kick.velocity * a.envelope * (double) kick.envelope * p.blend;

    // The recorded envelope enters `level` only: the samples already carry the kick's own decay.
    const float blend = (float) p.blend;
    const float left = blend * (kick.envelope * (s.left * kick.velocity));
    const float right = blend * (kick.envelope * (s.right * kick.velocity));
    if (! withPitchMatch)
        return { left, right, -1.0f };
    return makeKickScopeEntry (left, right, (float) p.cycleRate, (float) frequency);
}
