#pragma once

// Loads a built plug-in the way a host does (a .vst3 or .lv2 bundle through the framework's hosting, a
// .clap module through ClapPluginInstance) and drives it: what the host sees, offline rendering of a
// MIDI file, state save and restore.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace zarnhost
{

/** Loads the plug-in of the bundle (an LV2 bundle: the one plug-in its manifest declares, from that bundle,
    whatever else is installed in ~/.lv2 or the system folders); returns null and sets error on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error);

/** Everything the host sees of a loaded instance, one fact per line. */
juce::String describePlugin (juce::AudioPluginInstance& plugin);

/** Enables or disables the second output bus; returns whether the plug-in accepted the layout. */
bool setSecondBusEnabled (juce::AudioPluginInstance& plugin, bool enabled);

struct RenderResult
{
    juce::AudioBuffer<float> main;   // main bus channels
    juce::AudioBuffer<float> second; // second bus channels (none when the bus is disabled)
};

/** Renders the MIDI sequence (timestamps in seconds) plus tailSeconds through the plug-in, in blocks of
    blockSize. The plug-in is prepared for preparedBlockSize (0: blockSize); a larger blockSize is a host
    that sends more than it announced. */
RenderResult render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                     double sampleRate, int blockSize, double tailSeconds, int preparedBlockSize = 0);

/** All tracks of a standard MIDI file merged into one sequence with timestamps in seconds. */
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

/** The plug-in component's own state bytes inside a hosted instance's state (base64 in "IComponent"). */
juce::MemoryBlock componentStateFromHostState (const juce::MemoryBlock& hostState);

/** A hosted instance's state that carries the given component state bytes. */
juce::MemoryBlock hostStateFromComponentState (const juce::MemoryBlock& componentState);

/** The instance's state in the form of the state files: the VST3 host's form above, whatever the plug-in's
    format, so that a state saved through one format loads through any other. */
juce::MemoryBlock saveHostState (juce::AudioPluginInstance& plugin);

/** Restores a state file's contents into the instance, whatever its format. */
void restoreHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState);

/** Writes the buffer as a 32-bit float WAV file. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Makes the display usable from a console program (thread-safe Xlib, X errors not fatal); call it before
    the framework starts when an editor will be opened. */
void prepareDisplayForEditor();

/** What an editor session does besides showing the editor: a click on the scope's centre after
    clickAfter seconds (negative: none; needs xdotool), and a second screenshot laterSeconds after the
    first (if a file is given). */
struct EditorExtras
{
    double clickAfter = -1.0;
    juce::File laterScreenshot;
    double laterSeconds = 0.5;
};

/** Opens the instance's editor in a window at the given UI scale for the given time, playing the MIDI file
    (if any) in real time, then writes a screenshot of the window (if a file is given). 0 on success. */
int runEditor (juce::AudioPluginInstance& plugin, double rate, int block, float scale, double seconds,
               const juce::File& midiFile, const juce::File& screenshot, juce::String& error,
               const EditorExtras& extras = {});

} // namespace zarnhost
