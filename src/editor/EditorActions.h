#pragma once

// The editor's decisions that need no window: which dropped paths are kicks, and which kick
// transposition a kick's root note asks for.

#include <optional>

#include <juce_core/juce_core.h>

/** A dropped path is taken for a kick when it contains ".wav", ".mp3" or ".aif" anywhere, case-sensitive
    (".aiff" contains ".aif"; a folder name counts too). */
bool isKickFileName (const juce::String& path);

/** The octave shift that moves a kick with this root frequency (Hz) next to the border note (the raw
    values of borderNote and borderOctave), clamped to the kickTranspose range; none (keep the
    transposition) for a root that is not a positive finite frequency. The kick box's item id is
    6 - shift and kickTranspose becomes -shift. */
std::optional<int> kickTransposeShift (double rootFrequency, float borderNote, float borderOctave);
