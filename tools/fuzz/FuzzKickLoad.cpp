// A kick file of any format through ZarnAudioProcessor::loadKick: the checks, the framework's reader,
// the normalisation and the analysis. The first byte picks the file's extension (which decides the
// reader tried first); the rest is the file. Every input gets a new name so that the kick cache never
// answers instead of the file.
#include "FuzzTarget.h"
#include "FuzzedProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr std::array<const char*, 8> extensions { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".aif", ".wave", ".aifc" };

// One folder for every run; each process names its files with its own random prefix, so that
// parallel runs (libFuzzer's -fork) never touch each other's files. A process ended in the middle of a
// load leaves that one file behind.
juce::File kickFileFor (std::uint8_t selector)
{
    static const juce::File folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarn-fuzz-kicks");
        dir.createDirectory();
        return dir;
    }();
    static const juce::String prefix = juce::Uuid().toString();
    static std::uint64_t count = 0;
    return folder.getChildFile (prefix + "-" + juce::String ((juce::int64) ++count)
                                + extensions[selector % extensions.size()]);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto file = kickFileFor (data[0]);
    if (! file.replaceWithData (data + 1, size - 1))
        return 0;
    fuzzedProcessor().loadKick (file.getFullPathName());
    file.deleteFile();
    return 0;
}
