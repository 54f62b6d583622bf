#include "PluginHost.h"

namespace zarnhost
{

// The framework's VST3 hosting takes the bundle folder on Linux but loads the module file itself on
// Windows, where the bundle holds it as Contents/x86_64-win/<name>.vst3.
static juce::File moduleFileOf (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #endif
    return bundle;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleFileOf (bundle).getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

static juce::String describeBus (const juce::AudioProcessor::Bus& bus)
{
    return "\"" + bus.getName() + "\" layout=" + bus.getCurrentLayout().getDescription()
           + " channels=" + juce::String (bus.getNumberOfChannels())
           + " enabled=" + (bus.isEnabled() ? "yes" : "no")
           + " enabledByDefault=" + (bus.isEnabledByDefault() ? "yes" : "no");
}

juce::String describePlugin (juce::AudioPluginInstance& plugin)
{
    const auto desc = plugin.getPluginDescription();
    juce::String s;
    s << "name: " << desc.name << "\n"
      << "vendor: " << desc.manufacturerName << "\n"
      << "version: " << desc.version << "\n"
      << "category: " << desc.category << "\n"
      << "isInstrument: " << (desc.isInstrument ? "yes" : "no") << "\n"
      << "acceptsMidi: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
      << "producesMidi: " << (plugin.producesMidi() ? "yes" : "no") << "\n"
      << "latency: " << plugin.getLatencySamples() << "\n"
      << "inputBuses: " << plugin.getBusCount (true) << "\n";
    for (int i = 0; i < plugin.getBusCount (true); ++i)
        s << "  input " << i << ": " << describeBus (*plugin.getBus (true, i)) << "\n";
    s << "outputBuses: " << plugin.getBusCount (false) << "\n";
    for (int i = 0; i < plugin.getBusCount (false); ++i)
        s << "  output " << i << ": " << describeBus (*plugin.getBus (false, i)) << "\n";

    const auto& params = plugin.getParameters();
    s << "parameters: " << params.size() << "\n";
    for (auto* p : params)
    {
        s << "  " << p->getParameterIndex() << " \"" << p->getName (1024) << "\""
          << " label=\"" << p->getLabel() << "\""
          << " min=\"" << p->getText (0.0f, 1024) << "\""
          << " max=\"" << p->getText (1.0f, 1024) << "\""
          << " default=\"" << p->getText (p->getDefaultValue(), 1024) << "\""
          << " steps=" << p->getNumSteps()
          << " automatable=" << (p->isAutomatable() ? "yes" : "no") << "\n";
    }
    return s;
}

bool setSecondBusEnabled (juce::AudioPluginInstance& plugin, bool enabled)
{
    if (plugin.getBusCount (false) < 2)
        return ! enabled;
    auto layout = plugin.getBusesLayout();
    layout.getChannelSet (false, 1) = enabled ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();
    return plugin.setBusesLayout (layout);
}

RenderResult render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence,
                     double sampleRate, int blockSize, double tailSeconds, int preparedBlockSize)
{
    const int announced = preparedBlockSize > 0 ? preparedBlockSize : blockSize;
    plugin.setRateAndBufferSizeDetails (sampleRate, announced);
    plugin.prepareToPlay (sampleRate, announced);

    const double endSeconds = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    const int totalSamples = (int) std::ceil ((endSeconds + tailSeconds) * sampleRate);

    const int mainChannels = plugin.getBus (false, 0) != nullptr ? plugin.getBus (false, 0)->getNumberOfChannels() : 0;
    const int totalChannels = plugin.getTotalNumOutputChannels();
    const int secondChannels = totalChannels - mainChannels;

    RenderResult result;
    result.main.setSize (mainChannels, totalSamples);
    result.second.setSize (secondChannels, totalSamples);
    result.main.clear();
    result.second.clear();

    juce::AudioBuffer<float> block (juce::jmax (1, totalChannels), blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, totalSamples - start);
        block.setSize (juce::jmax (1, totalChannels), n, false, false, true);
        block.clear();
        midi.clear();
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& msg = sequence.getEventPointer (nextEvent)->message;
            const int pos = (int) std::llround (msg.getTimeStamp() * sampleRate);
            if (pos >= start + n)
                break;
            if (! msg.isMetaEvent())
                midi.addEvent (msg, juce::jmax (0, pos - start));
            ++nextEvent;
        }
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < mainChannels; ++ch)
            result.main.copyFrom (ch, start, block, ch, 0, n);
        for (int ch = 0; ch < secondChannels; ++ch)
            result.second.copyFrom (ch, start, block, mainChannels + ch, 0, n);
    }
    plugin.releaseResources();
    return result;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }
    juce::MidiFile midiFile;
    if (! midiFile.readFrom (in))
    {
        error = "not a standard MIDI file: " + file.getFullPathName();
        return false;
    }
    midiFile.convertTimestampTicksToSeconds();
    sequence.clear();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        sequence.addSequence (*midiFile.getTrack (t), 0.0);
    sequence.updateMatchedPairs();
    return true;
}

juce::MemoryBlock componentStateFromHostState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateFromComponentState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), sampleRate, (unsigned int) juce::jmax (1, buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    out.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace zarnhost
