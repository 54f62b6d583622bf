// zarn-host: a small host for testing and rendering ZARN from the command line. <bundle> is the VST3
// bundle, the LV2 bundle (Linux) or the CLAP module; state files hold the plug-in's own state block in
// the same form for every format (see PluginHost.h).
//
//   zarn-host info <bundle>
//   zarn-host render <bundle> --midi <file.mid> --out <main.wav> [--second-out <bass.wav>]
//                    [--rate <Hz>] [--block <samples>] [--state <file>] [--second-bus on|off]
//                    [--tail <seconds>] [--param <name>=<normalised value>]... [--prepared-block <samples>]
//                    [--clap-notes clap|midi]   (CLAP: notes as CLAP note events or MIDI events; default:
//                                                CLAP's where the note port takes them)
//   zarn-host save-state <bundle> --out <file> [--state <file>] [--param <name>=<normalised value>]...
//
// --prepared-block prepares the plug-in for fewer samples than the --block it then sends (a host that
// sends more than it announced). A state file around any component bytes: tools/host_state.py wrap-raw.
//   zarn-host editor <bundle> [--state <file>] [--scale <factor>] [--seconds <n>] [--screenshot <out.png>]
//                    [--midi <file.mid>] [--rate <Hz>] [--block <samples>] [--click <seconds>]
//                    [--later-screenshot <out.png>] [--later <seconds>]

#include "ClapPluginInstance.h"
#include "PluginHost.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "zarn-host: " << message << std::endl;
    return 1;
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const int i = args.indexOf (name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : fallback;
}

bool restoreState (juce::AudioPluginInstance& plugin, const juce::String& path, juce::String& error)
{
    if (path.isEmpty())
        return true;
    juce::MemoryBlock block;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (block))
    {
        error = "cannot read state file " + path;
        return false;
    }
    zarnhost::restoreHostState (plugin, block);
    return true;
}

bool applyParams (juce::AudioPluginInstance& plugin, const juce::StringArray& args, juce::String& error)
{
    for (int i = 0; i + 1 < args.size(); ++i)
    {
        if (args[i] != "--param")
            continue;
        const auto name = args[i + 1].upToFirstOccurrenceOf ("=", false, false);
        const float value = args[i + 1].fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        bool found = false;
        for (auto* p : plugin.getParameters())
        {
            if (p->getName (1024) == name)
            {
                p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
                found = true;
            }
        }
        if (! found)
        {
            error = "no parameter named " + name;
            return false;
        }
    }
    return true;
}

int run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail ("usage: zarn-host info|render|save-state|editor <bundle> [options]");

    const auto command = args[0];
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (args[1]);
    const double rate = optionValue (args, "--rate", "44100").getDoubleValue();
    const int block = optionValue (args, "--block", "512").getIntValue();
    if (rate <= 0.0 || block <= 0)
        return fail ("--rate and --block must be positive");

    juce::String error;
    auto plugin = zarnhost::loadPlugin (bundle, rate, block, error);
    if (plugin == nullptr)
        return fail (error);

    if (command == "info")
    {
        // A host activates the component before it asks for the latency.
        // The latency change reaches the host as a component restart on the message loop.
        plugin->prepareToPlay (rate, block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        std::cout << zarnhost::describePlugin (*plugin);
        return 0;
    }

    if (! restoreState (*plugin, optionValue (args, "--state"), error) || ! applyParams (*plugin, args, error))
        return fail (error);

    if (command == "save-state")
    {
        const auto out = optionValue (args, "--out");
        if (out.isEmpty())
            return fail ("save-state needs --out");
        const auto state = zarnhost::saveHostState (*plugin);
        return cwd.getChildFile (out).replaceWithData (state.getData(), state.getSize()) ? 0 : fail ("cannot write " + out);
    }

    if (command == "render")
    {
        const auto midiPath = optionValue (args, "--midi");
        const auto out = optionValue (args, "--out");
        if (midiPath.isEmpty() || out.isEmpty())
            return fail ("render needs --midi and --out");
        juce::MidiMessageSequence sequence;
        if (! zarnhost::readMidiFile (cwd.getChildFile (midiPath), sequence, error))
            return fail (error);
        if (! zarnhost::setSecondBusEnabled (*plugin, optionValue (args, "--second-bus", "on") == "on"))
            return fail ("the plug-in refused the bus layout");
        const auto dialect = optionValue (args, "--clap-notes");
        if (auto* clap = dynamic_cast<zarnhost::ClapPluginInstance*> (plugin.get()); clap != nullptr && dialect.isNotEmpty())
        {
            if (dialect != "clap" && dialect != "midi")
                return fail ("--clap-notes takes clap or midi");
            clap->setNoteDialect (dialect == "clap" ? zarnhost::ClapPluginInstance::NoteDialect::clap
                                                    : zarnhost::ClapPluginInstance::NoteDialect::midi);
        }

        const int preparedBlock = optionValue (args, "--prepared-block", "0").getIntValue();
        if (preparedBlock < 0)
            return fail ("--prepared-block must not be negative");
        const auto result = zarnhost::render (*plugin, sequence, rate, block,
                                              optionValue (args, "--tail", "1.0").getDoubleValue(), preparedBlock);
        if (! zarnhost::writeWav (cwd.getChildFile (out), result.main, rate))
            return fail ("cannot write " + out);
        const auto secondOut = optionValue (args, "--second-out");
        if (secondOut.isNotEmpty() && ! zarnhost::writeWav (cwd.getChildFile (secondOut), result.second, rate))
            return fail ("cannot write " + secondOut);

        std::cout << "rendered " << result.main.getNumSamples() << " samples, main peak "
                  << result.main.getMagnitude (0, result.main.getNumSamples()) << std::endl;
        return 0;
    }

    if (command == "editor")
    {
        const float scale = optionValue (args, "--scale", "1").getFloatValue();
        const double seconds = optionValue (args, "--seconds", "3").getDoubleValue();
        if (! (scale > 0.0f) || ! (seconds >= 0.0))
            return fail ("--scale must be positive and --seconds not negative");
        const auto midiPath = optionValue (args, "--midi");
        const auto shotPath = optionValue (args, "--screenshot");
        zarnhost::EditorExtras extras;
        extras.clickAfter = optionValue (args, "--click", "-1").getDoubleValue();
        const auto laterPath = optionValue (args, "--later-screenshot");
        extras.laterScreenshot = laterPath.isEmpty() ? juce::File() : cwd.getChildFile (laterPath);
        extras.laterSeconds = optionValue (args, "--later", "0.5").getDoubleValue();
        if (extras.clickAfter > seconds || ! (extras.laterSeconds >= 0.0))
            return fail ("--click must come before the screenshot and --later must not be negative");
        const auto status = zarnhost::runEditor (*plugin, rate, block, scale, seconds,
                                                 midiPath.isEmpty() ? juce::File() : cwd.getChildFile (midiPath),
                                                 shotPath.isEmpty() ? juce::File() : cwd.getChildFile (shotPath), error,
                                                 extras);
        return status == 0 ? 0 : fail (error);
    }

    return fail ("unknown command " + command);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc > 1 && juce::String (argv[1]) == "editor")
        zarnhost::prepareDisplayForEditor();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));
    return run (args);
}
