#include "text/FontconfigLookup.h"

#include <limits>
#include <type_traits>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
 // Types and prototypes only: the functions are looked up in the library opened at run time.
 #include <fontconfig/fontconfig.h>

struct FontconfigLookup::Library
{
    void* handle = nullptr;
    FcConfig* config = nullptr;
    FcFontSet* sorted = nullptr;           // every face, best first for the default family
    std::vector<FcPattern*> outlineFaces;  // those of them the framework can draw, in that order
    bool sortTried = false;                // both are made on first use

    decltype (&FcInitLoadConfigAndFonts) initLoadConfigAndFonts = nullptr;
    decltype (&FcConfigDestroy) configDestroy = nullptr;
    decltype (&FcConfigGetFonts) configGetFonts = nullptr;
    decltype (&FcConfigSubstitute) configSubstitute = nullptr;
    decltype (&FcDefaultSubstitute) defaultSubstitute = nullptr;
    decltype (&FcPatternCreate) patternCreate = nullptr;
    decltype (&FcPatternDestroy) patternDestroy = nullptr;
    decltype (&FcPatternAddString) patternAddString = nullptr;
    decltype (&FcPatternGetString) patternGetString = nullptr;
    decltype (&FcPatternGetInteger) patternGetInteger = nullptr;
    decltype (&FcPatternGetBool) patternGetBool = nullptr;
    decltype (&FcPatternGetCharSet) patternGetCharSet = nullptr;
    decltype (&FcCharSetHasChar) charSetHasChar = nullptr;
    decltype (&FcFontSort) fontSort = nullptr;
    decltype (&FcFontSetDestroy) fontSetDestroy = nullptr;

    Library()
    {
        // Kept open for the life of the process: a host may have the same library loaded for its own
        // windows, and a second load costs nothing.
        handle = dlopen ("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        const auto find = [this] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (handle, name));
            return function != nullptr;
        };
        const bool complete = find (initLoadConfigAndFonts, "FcInitLoadConfigAndFonts")
                              && find (configDestroy, "FcConfigDestroy") && find (configGetFonts, "FcConfigGetFonts")
                              && find (configSubstitute, "FcConfigSubstitute")
                              && find (defaultSubstitute, "FcDefaultSubstitute") && find (patternCreate, "FcPatternCreate")
                              && find (patternDestroy, "FcPatternDestroy")
                              && find (patternAddString, "FcPatternAddString")
                              && find (patternGetString, "FcPatternGetString")
                              && find (patternGetInteger, "FcPatternGetInteger")
                              && find (patternGetBool, "FcPatternGetBool")
                              && find (patternGetCharSet, "FcPatternGetCharSet")
                              && find (charSetHasChar, "FcCharSetHasChar") && find (fontSort, "FcFontSort")
                              && find (fontSetDestroy, "FcFontSetDestroy");
        if (! complete)
            return;

        // A configuration of our own (FONTCONFIG_FILE, or the system's fonts.conf), read from fontconfig's
        // caches: the process's default configuration may belong to a host.
        config = initLoadConfigAndFonts();
        if (config == nullptr)
            return;
        const auto* fonts = configGetFonts (config, FcSetSystem);
        if (fonts == nullptr || fonts->nfont == 0)
        {
            configDestroy (config);
            config = nullptr;
        }
    }

    ~Library()
    {
        if (sorted != nullptr)
            fontSetDestroy (sorted);
        if (config != nullptr)
            configDestroy (config);
    }

    const std::vector<FcPattern*>& sortedOutlineFaces()
    {
        if (! sortTried)
        {
            sortTried = true;
            if (auto* pattern = patternCreate())
            {
                patternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
                configSubstitute (config, pattern, FcMatchPattern);
                defaultSubstitute (pattern);
                FcResult result = FcResultNoMatch;
                // Not trimmed by coverage: fontconfig would drop an outline face whose characters a
                // bitmap or Type 1 face before it already has, and those are left out here.
                sorted = fontSort (config, pattern, FcFalse, nullptr, &result);
                patternDestroy (pattern);
            }
            for (int i = 0; sorted != nullptr && i < sorted->nfont; ++i)
                if (isOutlineFace (sorted->fonts[i]))
                    outlineFaces.push_back (sorted->fonts[i]);
        }
        return outlineFaces;
    }

    // Outline faces only: the framework draws every glyph from its outline.
    bool isOutlineFace (const FcPattern* face) const
    {
        FcBool scalable = FcFalse;
        if (patternGetBool (face, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable == FcFalse)
            return false;
        FcChar8* format = nullptr;
        if (patternGetString (face, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr)
            return false;
        const auto name = juce::String (reinterpret_cast<const char*> (format));
        return name == "TrueType" || name == "CFF";
    }
};

FontconfigLookup::FontconfigLookup() : library (std::make_unique<Library>()) {}

FontconfigLookup::~FontconfigLookup() = default;

bool FontconfigLookup::isAvailable() const noexcept { return library->config != nullptr; }

std::vector<FontconfigLookup::FaceFile> FontconfigLookup::facesCovering (juce::juce_wchar c, int maxFaces)
{
    std::vector<FaceFile> faces;
    if (! isAvailable())
        return faces;
    auto& fc = *library;
    for (const auto* face : fc.sortedOutlineFaces())
    {
        if ((int) faces.size() >= maxFaces)
            break;
        FcCharSet* coverage = nullptr;
        if (fc.patternGetCharSet (face, FC_CHARSET, 0, &coverage) != FcResultMatch
            || ! fc.charSetHasChar (coverage, (FcChar32) c))
            continue;

        FcChar8* path = nullptr;
        int index = 0;
        // A path that is not UTF-8 cannot be named through juce::File: that face is passed over.
        if (fc.patternGetString (face, FC_FILE, 0, &path) != FcResultMatch || path == nullptr
            || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (path), std::numeric_limits<int>::max()))
            continue;
        fc.patternGetInteger (face, FC_INDEX, 0, &index);
        // The upper bits name an instance of a variable face; the face itself is the lower 16.
        faces.push_back ({ juce::File (juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (path)))),
                           index & 0xffff });
    }
    return faces;
}

#else

// Elsewhere the platform's own font list finds fallback faces.
struct FontconfigLookup::Library
{
};

FontconfigLookup::FontconfigLookup() : library (std::make_unique<Library>()) {}
FontconfigLookup::~FontconfigLookup() = default;
bool FontconfigLookup::isAvailable() const noexcept { return false; }
std::vector<FontconfigLookup::FaceFile> FontconfigLookup::facesCovering (juce::juce_wchar, int) { return {}; }

#endif
