// What a character that no installed face has costs the fallback text, on a machine with about 600 font
// families: the first such character, and each further one, in time and in resident memory, once with
// fontconfig answering and once with the framework's own font list (fontconfig given no font).
//
// The families are copies of the embedded typewriter face, each renamed in its `name` table, in a folder
// made here and named to both font lists before the framework starts (JUCE_FONT_PATH, FONTCONFIG_FILE).
// Run: zarn_font_bench (no display needed); the figures are the counters of each benchmark.

#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "editor/FallbackTypeface.h"
#include "editor/ZARNLookAndFeel.h"

namespace
{
constexpr int numFamilies = 600;
// Private-use code points: no face has them, and each is asked once.
constexpr juce::juce_wchar firstMissing = 0xe000;

uint32_t readU32 (const uint8_t* p) { return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3]; }

// The face's bytes with every family name in its `name` table ("GNUTypewriter", single-byte and UTF-16)
// replaced by a name of the same length, so that no offset moves.
juce::MemoryBlock renamedFace (int number)
{
    juce::MemoryBlock face (customTypefaceData, (size_t) customTypefaceDataSize);
    auto* bytes = static_cast<uint8_t*> (face.getData());
    const auto name = juce::String ("Family") + juce::String (number).paddedLeft ('0', 7);
    const std::string original = "GNUTypewriter";
    jassert ((size_t) name.length() == original.size());

    const int numTables = (bytes[4] << 8) | bytes[5];
    for (int t = 0; t < numTables; ++t)
    {
        const auto* record = bytes + 12 + 16 * t;
        if (std::memcmp (record, "name", 4) != 0)
            continue;
        auto* table = bytes + readU32 (record + 8);
        const size_t length = readU32 (record + 12);
        for (const int width : { 1, 2 })
            for (size_t i = 0; i + original.size() * (size_t) width <= length; ++i)
            {
                bool match = true;
                for (size_t k = 0; k < original.size() && match; ++k)
                    match = table[i + k * (size_t) width + (size_t) width - 1] == (uint8_t) original[k]
                            && (width == 1 || table[i + k * 2] == 0);
                if (match)
                    for (size_t k = 0; k < original.size(); ++k)
                        table[i + k * (size_t) width + (size_t) width - 1] = (uint8_t) name[(int) k];
            }
    }
    return face;
}

struct FontFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zarn-font-bench-" + juce::String (juce::Time::getCurrentTime().toMilliseconds()));
    juce::File withFonts = folder.getChildFile ("fonts.conf"), withNone = folder.getChildFile ("none.conf");

    FontFolder()
    {
        const auto files = folder.getChildFile ("files");
        files.createDirectory();
        for (int i = 0; i < numFamilies; ++i)
        {
            const auto face = renamedFace (i);
            files.getChildFile ("family-" + juce::String (i) + ".ttf").replaceWithData (face.getData(), face.getSize());
        }
        const auto conf = [this] (const juce::String& dir)
        {
            return "<?xml version=\"1.0\"?>\n<fontconfig>\n" + dir + "  <cachedir>" + folder.getChildFile ("cache").getFullPathName()
                   + "</cachedir>\n</fontconfig>\n";
        };
        withFonts.replaceWithText (conf ("  <dir>" + files.getFullPathName() + "</dir>\n"));
        withNone.replaceWithText (conf (""));
        setenv ("JUCE_FONT_PATH", files.getFullPathName().toRawUTF8(), 1);
    }

    ~FontFolder() { folder.deleteRecursively(); }
};

FontFolder* fonts = nullptr;

size_t residentBytes()
{
    juce::StringArray fields;
    fields.addTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
    return (size_t) fields[1].getLargeIntValue() * (size_t) getpagesize();
}

void useFontconfig (bool fontconfig)
{
    setenv ("FONTCONFIG_FILE", (fontconfig ? fonts->withFonts : fonts->withNone).getFullPathName().toRawUTF8(), 1);
}

// The first missing character a fresh set of fallback faces is asked for (what an editor pays the first
// time a name holds one); the faces stay alive while the memory is read.
void firstMissingCharacter (benchmark::State& state, bool fontconfig)
{
    useFontconfig (fontconfig);
    double seconds = 0.0, grown = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto faces = std::make_unique<SystemFallbackFaces>();
        const auto before = residentBytes();
        const auto start = juce::Time::getHighResolutionTicks();
        state.ResumeTiming();

        benchmark::DoNotOptimize (faces->slotFor (firstMissing));

        state.PauseTiming();
        seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        grown += (double) (residentBytes() - before);
        faces.reset();
        state.ResumeTiming();
    }
    state.counters["ms"] = 1000.0 * seconds / (double) state.iterations();
    state.counters["RSS_MB"] = grown / (double) state.iterations() / 1.0e6;
}

// Each further missing character, after the first (a fresh code point each time).
void furtherMissingCharacters (benchmark::State& state, bool fontconfig)
{
    useFontconfig (fontconfig);
    SystemFallbackFaces faces;
    faces.slotFor (firstMissing);
    auto c = firstMissing + 1;
    const auto before = residentBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize (faces.slotFor (c++));
    state.counters["RSS_KB_each"] = (double) (residentBytes() - before) / (double) state.iterations() / 1.0e3;
}

void BM_FirstMissingCharacterFontconfig (benchmark::State& state) { firstMissingCharacter (state, true); }
void BM_FurtherMissingCharacterFontconfig (benchmark::State& state) { furtherMissingCharacters (state, true); }
void BM_FirstMissingCharacterFrameworkList (benchmark::State& state) { firstMissingCharacter (state, false); }
void BM_FurtherMissingCharacterFrameworkList (benchmark::State& state) { furtherMissingCharacters (state, false); }
} // namespace

BENCHMARK (BM_FirstMissingCharacterFontconfig)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FurtherMissingCharacterFontconfig)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirstMissingCharacterFrameworkList)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FurtherMissingCharacterFrameworkList)->Iterations (200)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The folder exists and both font lists are named to it before the framework reads its font list.
    FontFolder folder;
    fonts = &folder;
    juce::ScopedJuceInitialiser_GUI juce;

    // What a process pays once, before any fallback lookup: the framework's font list (read on first
    // use) and fontconfig's cache of the folder (fc-cache writes it when fonts are installed).
    auto start = juce::Time::getMillisecondCounterHiRes();
    const auto families = juce::Font::findAllTypefaceNames();
    std::printf ("framework's font list: %d families, read in %.0f ms\n", families.size(),
                 juce::Time::getMillisecondCounterHiRes() - start);
    {
        useFontconfig (true);
        start = juce::Time::getMillisecondCounterHiRes();
        SystemFallbackFaces warm;
        warm.slotFor ('A');
        std::printf ("fontconfig's cache of %d files built in %.0f ms\n", numFamilies,
                     juce::Time::getMillisecondCounterHiRes() - start);
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
