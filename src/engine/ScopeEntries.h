#pragma once

/** One host sample of the kick for the scope: the kick's output pair and how well its pitch matches. */
struct KickScopeEntry
{
    float left = 0.0f;
    float right = 0.0f;
    float pitchMatch = -1.0f; // 1 at the played pitch, 0 at half an octave off or more, -1 unknown
};

/** One host sample of the bass for the scope. */
struct BassScopeEntry
{
    float sample = 0.0f;
    float lfo = 0.0f;
    float detune = 0.0f;
};
