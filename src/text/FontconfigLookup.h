#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

/**
    Asks the system's fontconfig which installed faces cover a character, the way Linux desktop programs
    find fallback faces: the answer comes from fontconfig's caches, and sees user fonts, the faces inside
    font collections (.ttc, .otc) and every fonts.conf include and alias.

    libfontconfig.so.1 is opened at run time (no link-time dependency, as for libjack), so a program using
    this starts where fontconfig is not installed. isAvailable() is false there, and also where fontconfig
    has no configuration or knows no font: the caller then uses the framework's own font list.

    Not thread-safe: the caller serialises its calls.
*/
class FontconfigLookup
{
public:
    FontconfigLookup();
    ~FontconfigLookup();

    /** True when fontconfig was loaded and knows at least one font. */
    bool isAvailable() const noexcept;

    /** An installed face: its file, and its index inside the file (0 for a file that holds one face). */
    struct FaceFile
    {
        juce::File file;
        int index;

        bool operator< (const FaceFile& other) const noexcept
        {
            return file != other.file ? file < other.file : index < other.index;
        }
    };

    /** Up to maxFaces outline faces that have c in their character map, in fontconfig's order of
        preference for the default sans-serif family; empty when no installed face has c. */
    std::vector<FaceFile> facesCovering (juce::juce_wchar c, int maxFaces);

private:
    struct Library;
    std::unique_ptr<Library> library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontconfigLookup)
};
