#pragma once

// A folder of its own under the system's temporary folder, for the test host and the tests. Processes
// run in parallel (CTest runs every test as one, and format checks start hosts side by side): a name picked
// because it did not exist yet can be picked by two of them at once, and the first to finish would delete
// the other's files. Creating the folder is what claims the name here.

#include <filesystem>
#include <system_error>

#include <juce_core/juce_core.h>

namespace zarnhost
{
/** Creates and returns a folder that no other process was given, named `prefix` and a random suffix.
    Where the temporary folder cannot be written, the folder returned does not exist. */
inline juce::File claimTempFolder (const juce::String& prefix)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (;;)
    {
        const auto folder = parent.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        std::error_code error;
        if (std::filesystem::create_directory (std::filesystem::u8path (folder.getFullPathName().toStdString()), error) || error)
            return folder;
    }
}

/** Removes a folder and everything in it, including children the framework's own walk skips
    (names starting with "~"). */
inline void removeTempFolder (const juce::File& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all (std::filesystem::u8path (folder.getFullPathName().toStdString()), ignored);
}
} // namespace zarnhost
