#pragma once

// A folder of the test's own under the system's temporary folder. CTest runs the tests of one program as
// parallel processes: a name picked because it did not exist yet can be picked by two of them at once, and
// the first to finish would delete the other's files. Creating the folder is what claims the name here.

#include <filesystem>
#include <system_error>

#include <juce_core/juce_core.h>

namespace zarn_test
{
/** Creates and returns a folder that no other process was given, named `prefix` and a random suffix. */
inline juce::File createUniqueTempDirectory (const juce::String& prefix)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (;;)
    {
        const auto dir = parent.getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        std::error_code error;
        if (std::filesystem::create_directory (std::filesystem::u8path (dir.getFullPathName().toStdString()), error))
            return dir;
        if (error)
            return {};
    }
}

/** Removes a folder and everything in it, including children the framework's own walk skips
    (names starting with "~"). */
inline void removeTempDirectory (const juce::File& dir)
{
    std::error_code ignored;
    std::filesystem::remove_all (std::filesystem::u8path (dir.getFullPathName().toStdString()), ignored);
}
} // namespace zarn_test
