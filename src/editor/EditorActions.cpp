#include "editor/EditorActions.h"

#include <cmath>
#include <cstdint>

#include "shared/ParameterTables.h"

bool isKickFileName (const juce::String& path)
{
    return path.indexOf (".wav") >= 0 || path.indexOf (".mp3") >= 0 || path.indexOf (".aif") >= 0;
}

std::optional<int> kickTransposeShift (double f, float borderNote, float borderOctave)
{
    if (! (f > 0.0) || ! std::isfinite (f))
        return std::nullopt;

    const int note = (std::int8_t) (int) borderNote;
    const int octaveOfBorder = (std::int8_t) (int) borderOctave;
    const int border = note + 12 * (octaveOfBorder + 1); // MIDI key; octave 0 holds keys 12 to 23
    const int reference = border / 3 + 8;

    const double m = 12.0 * (std::log (f / 440.0) / std::log (2.0)) + 69.0 + 0.5;
    // Kept in int, not 8 bits: a root above about 12.5 kHz would wrap an 8-bit key around to a low note.
    const int octave = (int) (m / 12.0);
    int pitch = (int) (m - 12.0 * octave);
    if (pitch > 11)
        pitch = 11;
    const int key = pitch + 12 * octave;

    const auto range = choiceParamRanges[0];
    return juce::jlimit (range.min, range.max, (key + 6 - reference) / 12);
}
