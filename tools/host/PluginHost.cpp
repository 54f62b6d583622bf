#include "PluginHost.h"

#include "ClapPluginInstance.h"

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

#if JUCE_PLUGINHOST_LV2
// The URIs of the plug-ins that a bundle's manifest declares.
static juce::StringArray pluginUrisOf (const juce::File& bundle)
{
    juce::StringArray uris;
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    for (int at = manifest.indexOf ("lv2:Plugin"); at >= 0; at = manifest.indexOf (at + 1, "lv2:Plugin"))
    {
        const int open = manifest.substring (0, at).lastIndexOfChar ('<');
        const int close = open < 0 ? -1 : manifest.indexOfChar (open, '>');
        if (close > open && close < at)
            uris.addIfNotAlreadyThere (manifest.substring (open + 1, close));
    }
    return uris;
}

// A bundle in the folders that the framework's LV2 hosting always searches, other than the given one, that
// declares one of its plug-ins; none: File().
static juce::File installedBundleWithSameUri (const juce::File& bundle)
{
    const auto uris = pluginUrisOf (bundle);
    for (const auto* folder : { "~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
        for (const auto& other : juce::File (folder).findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (other.getLinkedTarget() != bundle.getLinkedTarget())
                for (const auto& uri : pluginUrisOf (other))
                    if (uris.contains (uri))
                        return other;
    return {};
}
#endif

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    if (bundle.hasFileExtension ("clap"))
        return ClapPluginInstance::load (bundle, error);

   #if JUCE_PLUGINHOST_LV2
    if (bundle.hasFileExtension ("lv2"))
    {
        // The framework's LV2 hosting finds plug-ins by URI among the bundles of a search path, and always
        // searches the usual folders first: a plug-in installed there with the same URI would be the one
        // loaded. Such a bundle is refused rather than tested in place of the one asked for.
        if (const auto other = installedBundleWithSameUri (bundle); other != juce::File())
        {
            error = other.getFullPathName() + " holds the plug-in of " + bundle.getFullPathName()
                    + " (the same URI): the LV2 hosting would load that one; remove it or run with another HOME";
            return nullptr;
        }
        // The search also returns every plug-in of those folders (Debian's Ardour installs its own
        // instruments in /usr/lib/lv2): only the bundle's own URIs are taken.
        juce::LV2PluginFormat format;
        const auto ownUris = pluginUrisOf (bundle);
        for (const auto& uri : format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false))
            if (ownUris.contains (uri))
                format.findAllTypesForFile (types, uri);
        if (types.isEmpty())
        {
            error = "no plug-in found in " + bundle.getFullPathName();
            return nullptr;
        }
        return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }
   #endif

    juce::VST3PluginFormat format;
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
      << "latency: " << plugin.getLatencySamples() << "\n";
    if (auto* clap = dynamic_cast<ClapPluginInstance*> (&plugin))
        s << "noteInput: " << clap->describeNoteInput() << "\n";
    s << "inputBuses: " << plugin.getBusCount (true) << "\n";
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
          << " automatable=" << (p->isAutomatable() ? "yes" : "no");
        // The id a host stores in its projects and automation: the format's own parameter id.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            s << " id=" << hosted->getParameterID();
        s << "\n";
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

// The framework's LV2 client stores the plug-in's state block, in the framework's base64 form, as the one
// string property "<plug-in URI>:StateString" of the LV2 state; the LV2 hosting hands the whole state
// out as Turtle text. These find that string in the text, or replace it.
static juce::Range<int> lv2StateStringRange (const juce::String& turtle)
{
    const int property = turtle.indexOf (":StateString>");
    const int open = property < 0 ? -1 : turtle.indexOfChar (property, '"');
    const int close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

static juce::String formatOf (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName;
}

juce::MemoryBlock saveHostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto format = formatOf (plugin);
    if (format == "VST3")
        return state;
    if (format == "LV2")
    {
        const auto turtle = state.toString();
        juce::MemoryBlock own;
        own.fromBase64Encoding (turtle.substring (lv2StateStringRange (turtle).getStart(),
                                                  lv2StateStringRange (turtle).getEnd()));
        state = own;
    }
    return hostStateFromComponentState (state);
}

void restoreHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
{
    const auto format = formatOf (plugin);
    if (format == "VST3")
    {
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
        return;
    }
    // A file without a plug-in state in it is not handed to the plug-in, as the VST3 hosting does.
    const auto own = componentStateFromHostState (hostState);
    if (own.isEmpty())
        return;
    if (format == "LV2")
    {
        // The instance's current state is the frame; only the plug-in's own string changes.
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        auto turtle = current.toString();
        const auto range = lv2StateStringRange (turtle);
        if (range.isEmpty())
            return;
        turtle = turtle.replaceSection (range.getStart(), range.getLength(), own.toBase64Encoding());
        plugin.setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
        return;
    }
    plugin.setStateInformation (own.getData(), (int) own.getSize());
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
