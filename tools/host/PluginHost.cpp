#include "PluginHost.h"

#include "ClapPluginInstance.h"
#include "UniqueTempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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
// The URIs of the plug-ins that a bundle's manifest declares: the subjects written "<uri> a lv2:Plugin".
static juce::StringArray pluginUrisOf (const juce::File& bundle)
{
    juce::StringArray uris;
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    for (int at = manifest.indexOf ("lv2:Plugin"); at >= 0; at = manifest.indexOf (at + 1, "lv2:Plugin"))
    {
        const int open = manifest.substring (0, at).lastIndexOfChar ('<');
        const int close = open < 0 ? -1 : manifest.indexOfChar (open, '>');
        const auto between = close < 0 ? juce::String() : manifest.substring (close + 1, at);
        const auto after = manifest[at + (int) std::strlen ("lv2:Plugin")];
        if (close > open && between.trim() == "a" && between.trimStart().startsWith ("a")
            && (after == 0 || juce::CharacterFunctions::isWhitespace (after) || after == ';' || after == '.'))
            uris.addIfNotAlreadyThere (manifest.substring (open + 1, close));
    }
    return uris;
}

static std::string canonicalPath (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
    return error ? file.getFullPathName().toStdString() : path.string();
}

// A folder that stands in for the home folder while the framework's LV2 hosting reads its search path:
// its .lv2 holds a link to the bundle asked for and links to the user's own LV2 bundles, except those
// that declare one of its URIs. It lives as long as the process (an instance reads its bundle later,
// for its editor and presets).
class Lv2SearchHome
{
public:
    explicit Lv2SearchHome (const juce::File& bundle)
    {
        const auto uris = pluginUrisOf (bundle);
        const auto lv2 = home.getChildFile (".lv2");
        lv2.createDirectory();
        bundle.createSymbolicLink (lv2.getChildFile (bundle.getFileName()), true);
        for (const auto& own : juce::File ("~/.lv2").findChildFiles (juce::File::findDirectories, false, "*.lv2"))
        {
            if (canonicalPath (own) == canonicalPath (bundle) || lv2.getChildFile (own.getFileName()).exists())
                continue;
            const auto ownUris = pluginUrisOf (own);
            if (std::none_of (ownUris.begin(), ownUris.end(), [&] (const juce::String& uri) { return uris.contains (uri); }))
                own.createSymbolicLink (lv2.getChildFile (own.getFileName()), true);
        }
    }

    ~Lv2SearchHome() { home.deleteRecursively (false); }

    const juce::File home = claimTempFolder ("zarn-host-lv2-home-");

    JUCE_DECLARE_NON_COPYABLE (Lv2SearchHome)
};

// HOME names another folder for the lifetime of this object, then what it named before. (Changing the
// environment is safe only while no other thread reads it: the test host loads its plug-in first.)
class ScopedHome
{
public:
    explicit ScopedHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("HOME"); old != nullptr)
            previous = old;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.has_value())
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");
    }

private:
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

// Whether a file inside the folder is mapped into this process (the plug-in binary that runs).
static bool processMapsFileIn (const juce::File& folder)
{
    const auto prefix = canonicalPath (folder) + "/";
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find (prefix) != std::string::npos)
            return true;
    return false;
}

// The framework's LV2 hosting reads every bundle on its fixed search path (~/.lv2, then /usr/lib/lv2 and
// /usr/local/lib/lv2) when it is constructed, and offers every plug-in found there. lilv keeps the first
// bundle it meets for a URI (a later one of the same version is ignored as a duplicate), and it expands
// the "~" of that path from HOME as it loads. So while the format is constructed, HOME names an
// Lv2SearchHome: the bundle asked for is then the first of its URI on the search path (a copy installed
// in ~/.lv2 is left out, one in a system folder comes later), and the other plug-ins of ~/.lv2 and the
// system folders are still found. Only the plug-in that the bundle's manifest declares is created, by
// its URI. A copy in a system folder that declares a newer version would replace it: the binary that
// runs is checked to be the bundle's own.
static std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize,
                                                          juce::String& error)
{
    const auto uris = pluginUrisOf (bundle);
    if (uris.size() != 1)
    {
        error = bundle.getChildFile ("manifest.ttl").getFullPathName() + " declares "
                + juce::String (uris.size()) + " plug-ins; the test host loads a bundle of one";
        return nullptr;
    }

    static std::map<std::string, std::unique_ptr<Lv2SearchHome>> searchHomes;
    auto& searchHome = searchHomes[canonicalPath (bundle)];
    if (searchHome == nullptr)
        searchHome = std::make_unique<Lv2SearchHome> (bundle);

    std::unique_ptr<juce::LV2PluginFormat> format;
    {
        const ScopedHome scopedHome (searchHome->home);
        format = std::make_unique<juce::LV2PluginFormat>();
    }

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, uris[0]);
    if (types.isEmpty())
    {
        error = "the LV2 hosting found no plug-in " + uris[0] + " in " + bundle.getFullPathName();
        return nullptr;
    }
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance != nullptr && ! processMapsFileIn (bundle))
    {
        error = "the LV2 hosting created " + uris[0] + " from another bundle than " + bundle.getFullPathName()
                + " (a copy in a system folder that declares a newer version?)";
        return nullptr;
    }
    return instance;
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
        return loadLv2 (bundle, sampleRate, blockSize, error);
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
