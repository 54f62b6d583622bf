#pragma once

// A small CLAP host written on the CLAP headers: loads a .clap module, creates its first plug-in,
// activates it and processes with note events, saves and loads its state, opens its editor (Linux), and
// shows it to the rest of the test host as a juce::AudioPluginInstance, so that every command works on it
// as on a VST3.

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/clap.h>

namespace zarnhost
{

class ClapPluginInstance final : public juce::AudioPluginInstance
{
public:
    /** Loads the module and creates its first plug-in; null and an error on failure. */
    static std::unique_ptr<ClapPluginInstance> load (const juce::File& module, juce::String& error);
    ~ClapPluginInstance() override;

    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return noteInputs > 0; }
    bool producesMidi() const override { return false; }
    /** The plug-in's own editor window, embedded through the CLAP GUI extension (X11 on Linux; null
        elsewhere, or when the plug-in has no GUI). */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    /** The plug-in's own state stream (the CLAP state extension's bytes). */
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    /** The plug-in's features, as its descriptor lists them. */
    juce::StringArray getFeatures() const;

    /** The note input port as a host sees it: its name and the note dialects it supports and prefers. */
    juce::String describeNoteInput() const;

    /** How notes reach the plug-in: as CLAP note events, or as MIDI events. A host uses a dialect that the
        note port supports: load() picks CLAP where the port takes it, MIDI otherwise. */
    enum class NoteDialect { clap, midi };
    void setNoteDialect (NoteDialect dialect) { noteDialect = dialect; }

    /** Sends a parameter value (in the parameter's own range) to the plug-in: through the next process
        call while active, through a parameter flush otherwise. */
    void sendParameterValue (clap_id id, double value);

private:
    class Parameter;
    class Editor;
    struct Library;
    struct HostServices;

    ClapPluginInstance (std::shared_ptr<Library>, std::unique_ptr<HostServices>, std::unique_ptr<clap_host>,
                        const clap_plugin*, const BusesProperties&, std::vector<juce::String> busNames, int noteInputs);
    void readParameters();
    void flushParameters();
    void deliverPendingEvents();

    std::shared_ptr<Library> library;
    std::unique_ptr<HostServices> services; // the host's timers and watched files, until the plug-in is gone
    std::unique_ptr<clap_host> host; // the plug-in keeps a pointer to it
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_gui* gui = nullptr;
    std::vector<juce::String> busNames;
    int noteInputs = 0;
    NoteDialect noteDialect = NoteDialect::midi;
    bool active = false;
    bool processing = false;
    int64_t steadyTime = 0;
    std::vector<clap_event_param_value> pendingValues;
};

} // namespace zarnhost
