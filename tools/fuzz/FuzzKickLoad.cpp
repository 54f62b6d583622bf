// A kick file of any format through ZarnAudioProcessor::loadKick: the checks, the framework's reader,
// the normalisation and the analysis. The first byte picks the file's extension (which decides the
// reader tried first); the rest is the file. Every input gets a new name so that the kick cache never
// answers instead of the file.
#include "FuzzedProcessor.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace
{
constexpr std::array<const char*, 8> extensions { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".aif", ".wave", ".aifc" };

juce::File fuzzDirectory()
{
    static const juce::File directory = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("zarn-fuzz-kicks-" + juce::Uuid().toString());
        dir.createDirectory();
        return dir;
    }();
    return directory;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static std::uint64_t count = 0;
    const auto file = fuzzDirectory().getChildFile ("kick" + juce::String ((juce::int64) ++count)
                                                    + extensions[data[0] % extensions.size()]);
    if (! file.replaceWithData (data + 1, size - 1))
        return 0;
    fuzzedProcessor().loadKick (file.getFullPathName());
    file.deleteFile();
    return 0;
}
