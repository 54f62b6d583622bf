#pragma once

// The instrument's parameter tables. Plain C++ so that the engine, the processor and the editor
// read one set of rows.

#include <array>

/** Range, default, skew, step and the factor from the user unit to the engine unit. */
struct FloatParamSpec
{
    double min;
    double max;
    double defaultValue;
    double skew;
    double interval;
    double engineScale;
};

constexpr int numFloatParams = 22;
constexpr int numChoiceParams = 4;
constexpr int numParams = numFloatParams + numChoiceParams + 1;

/** Slot of each float parameter in the processor's smoother array (`ParamIndex::detune`). */
namespace ParamIndex
{
enum : int
{
    volume, tune, kickDecay, kickSustain, kickRelease, kickSlide, kickHold, kickBassBlend,
    magnetics, bassGain, brightness, color, revealHipass, revealRate, lfoFreq, lfoAmp, detune,
    bassAttack, bassDecay, bassSustain, bassRelease, bassSlide
};
} // namespace ParamIndex

inline constexpr std::array<const char*, numFloatParams> floatParamIds {
    "volume", "tune", "kickDecay", "kickSustain", "kickRelease", "kickSlide", "kickHold",
    "kickBassBlend", "magnetics", "bassGain", "brightness", "color", "revealHipass", "revealRate",
    "lfoFreq", "lfoAmp", "detune", "bassAttack", "bassDecay", "bassSustain", "bassRelease",
    "bassSlide"
};

// "_" (any text starting with an underscore) means "no label".
inline constexpr std::array<const char*, numFloatParams> floatParamUnits {
    "_", "ct", "ms", "_", "ms", "ms", "ms", "ms", "_", "_", "_", "_", "Hz", "_", "Hz", "ct", "ct",
    "ms", "ms", "_", "ms", "ms"
};

inline constexpr std::array<FloatParamSpec, numFloatParams> floatParamSpecs {{
    //  min      max       default  skew  interval  engineScale
    {   0.0,     2.0,      0.6174,  1.0,  0.0001,   1.0   },  // volume
    { -100.0,    100.0,    0.0,     1.0,  0.01,     0.01  },  // tune
    {   1.0,     10000.0,  1.0,     0.3,  1.0,      0.001 },  // kickDecay
    {   0.0,     1.0,      1.0,     1.0,  0.0001,   1.0   },  // kickSustain
    {   1.0,     10000.0,  100.0,   0.3,  1.0,      0.001 },  // kickRelease
    {   1.0,     10000.0,  300.0,   0.3,  1.0,      0.001 },  // kickSlide
    {   1.0,     10000.0,  200.0,   0.3,  1.0,      0.001 },  // kickHold
    {   1.0,     10000.0,  200.0,   0.3,  1.0,      0.001 },  // kickBassBlend
    {   0.0,     1.0,      0.5,     1.0,  0.0001,   1.0   },  // magnetics
    {   0.0,     1.0,      0.75,    1.0,  0.0001,   1.0   },  // bassGain
    {   0.0,     1.0,      0.2,     1.0,  0.0001,   1.0   },  // brightness
    {   0.0,     1.0,      0.5,     1.0,  0.0001,   1.0   },  // color
    {  18.35,    123.47,   61.74,   1.0,  0.01,     1.0   },  // revealHipass
    {   0.0,     1.0,      1.0,     1.0,  0.0001,   1.0   },  // revealRate
    {   0.25,    18.35,    5.0,     0.3,  0.01,     1.0   },  // lfoFreq
    {   0.0,     200.0,    0.0,     1.0,  0.01,     0.01  },  // lfoAmp
    { -100.0,    100.0,    5.0,     1.0,  0.01,     0.01  },  // detune
    {   1.0,     10000.0,  10.0,    0.3,  1.0,      0.001 },  // bassAttack
    {   1.0,     10000.0,  1.0,     0.3,  1.0,      0.001 },  // bassDecay
    {   0.0,     1.0,      1.0,     1.0,  0.0001,   1.0   },  // bassSustain
    {   1.0,     10000.0,  10.0,    0.3,  1.0,      0.001 },  // bassRelease
    {   1.0,     10000.0,  300.0,   0.3,  1.0,      0.001 },  // bassSlide
}};

struct IntRange
{
    int min;
    int max;
};

inline constexpr std::array<const char*, numChoiceParams> choiceParamIds {
    "kickTranspose", "bassTranspose", "borderNote", "borderOctave"
};
inline constexpr std::array<IntRange, numChoiceParams> choiceParamRanges {{ { -5, 5 }, { -5, 5 }, { 0, 11 }, { 0, 5 } }};
inline constexpr std::array<int, numChoiceParams> choiceParamDefaults { -2, 2, 11, 1 };

inline constexpr const char* splitParamId = "split";

