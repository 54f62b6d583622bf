// How the system faces behind the fallback text are found and loaded: fontconfig's answer for a character,
// a face of a font collection loaded by its index, and a character that no face has, which must load
// nothing. The tests see the font set the test program chose (TestMain.cpp): the faces install-deps
// installs, their CJK face a collection.

#include <set>

#include <gtest/gtest.h>

#include "editor/FallbackTypeface.h"
#include "text/FontFileFace.h"
#include "text/FontconfigLookup.h"

namespace
{
juce::File installedFont (const char* name)
{
    return juce::File (ZARN_TEST_FONTS_DIR).getChildFile ("installed/files").getChildFile (name);
}

// Where the first table record of a collection's first face keeps its table's offset.
size_t firstTableOffsetField (const juce::MemoryBlock& collection)
{
    const auto* b = static_cast<const uint8_t*> (collection.getData());
    const size_t faceStart = (size_t (b[12]) << 24) | (size_t (b[13]) << 16) | (size_t (b[14]) << 8) | b[15];
    return faceStart + 12 + 8;
}

// Characters in no face of the set: private use, the last code point of the last plane, unassigned.
const juce::juce_wchar charactersNoFaceHas[] = { 0xe000, 0xf8ff, 0x10fffd, 0x2fffd, 0x0378 };
} // namespace

#if JUCE_LINUX || JUCE_BSD
TEST (SystemFaceLookup, FontconfigNamesTheFacesThatCoverACharacterAndNoneForAMissingOne)
{
    FontconfigLookup fontconfig;
    ASSERT_TRUE (fontconfig.isAvailable()) << "libfontconfig.so.1 and the test's fonts.conf";

    // Latin, Greek, Cyrillic, and Japanese and Chinese, which only the collection's two faces have.
    for (const juce::juce_wchar c : { (juce::juce_wchar) 'A', (juce::juce_wchar) 0x3a9, (juce::juce_wchar) 0x416,
                                      (juce::juce_wchar) 0x65e5, (juce::juce_wchar) 0x6c49 })
    {
        const auto what = "U+" + juce::String::toHexString ((int) c);
        const auto faces = fontconfig.facesCovering (c, 3);
        ASSERT_FALSE (faces.empty()) << what;
        EXPECT_LE (faces.size(), 3u) << what;
        for (const auto& faceFile : faces)
        {
            const auto face = FontFileFace::load (faceFile.file, faceFile.index);
            ASSERT_NE (face, nullptr) << what << " " << faceFile.file.getFileName() << " face " << faceFile.index;
            EXPECT_TRUE (FallbackTypeface::faceHas (*face, c, FallbackTypeface::missingGlyphShape (*face)))
                << what << " " << faceFile.file.getFileName() << " face " << faceFile.index;
        }
        if (c >= 0x3000)
        {
            std::set<int> indexes;
            for (const auto& faceFile : faces)
            {
                EXPECT_EQ (faceFile.file.getFileName(), "wqy-microhei.ttc") << what;
                indexes.insert (faceFile.index);
            }
            EXPECT_EQ (indexes, (std::set<int> { 0, 1 })) << what << ": each face of the collection by its index";
        }
    }
    for (const auto c : charactersNoFaceHas)
        EXPECT_TRUE (fontconfig.facesCovering (c, 3).empty()) << "U+" << juce::String::toHexString ((int) c);
}

TEST (SystemFaceLookup, AMissingCharacterLoadsNoFaceAndIsAskedOnce)
{
    SystemFallbackFaces faces;
    for (const auto c : charactersNoFaceHas)
        EXPECT_EQ (faces.slotFor (c), -1) << "U+" << juce::String::toHexString ((int) c);
    EXPECT_EQ (faces.face (0), nullptr) << "no face was loaded to find out";

    const int slot = faces.slotFor (0x65e5);
    ASSERT_GE (slot, 0);
    EXPECT_TRUE (faces.face (slot)->getName().startsWith ("WenQuanYi Micro Hei")) << "a face of the collection";
    EXPECT_EQ (faces.slotFor (0x6c49), slot) << "a second character of the face";
    EXPECT_EQ (faces.face (slot + 1), nullptr) << "one face loaded for both";
}
#endif

TEST (SystemFaceLookup, EachFaceOfACollectionLoadsByItsIndex)
{
    const struct
    {
        const char* file;
        int index;
        const char* name; // null: no such face
        juce::juce_wchar drawn;
    } cases[] = {
        { "wqy-microhei.ttc", 0, "WenQuanYi Micro Hei", 0x65e5 },
        { "wqy-microhei.ttc", 1, "WenQuanYi Micro Hei Mono", 0x65e5 },
        { "wqy-microhei.ttc", 2, nullptr, 0 },
        { "wqy-microhei.ttc", -1, nullptr, 0 },
        { "DejaVuSans.ttf", 0, "DejaVu Sans", 0x3a9 },
        { "DejaVuSans.ttf", 1, nullptr, 0 },
        { "no-such-file.ttc", 0, nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        const auto face = FontFileFace::load (installedFont (c.file), c.index);
        const auto what = juce::String (c.file) + " face " + juce::String (c.index);
        if (c.name == nullptr)
        {
            EXPECT_EQ (face, nullptr) << what;
            continue;
        }
        ASSERT_NE (face, nullptr) << what;
        EXPECT_EQ (face->getName(), c.name) << what;
        EXPECT_TRUE (FallbackTypeface::faceHas (*face, c.drawn, FallbackTypeface::missingGlyphShape (*face))) << what;
    }
}

TEST (SystemFaceLookup, ABrokenCollectionGivesNoFace)
{
    juce::MemoryBlock collection;
    ASSERT_TRUE (installedFont ("wqy-microhei.ttc").loadFileAsData (collection));
    ASSERT_FALSE (FontFileFace::extractFromCollection (collection, 0).isEmpty());

    const auto withBytes = [&collection] (size_t at, std::initializer_list<uint8_t> bytes)
    {
        auto changed = collection;
        size_t i = at;
        for (const auto b : bytes)
            static_cast<uint8_t*> (changed.getData())[i++] = b;
        return changed;
    };
    const auto cut = [&collection] (size_t size) { return juce::MemoryBlock (collection.getData(), size); };
    // Every table record of the first face naming the whole file: each one fits, their sum does not.
    const auto repeatingTables = [&collection]
    {
        auto changed = collection;
        auto* b = static_cast<uint8_t*> (changed.getData());
        const size_t firstRecord = firstTableOffsetField (changed) - 8;
        const size_t numTables = (size_t) ((b[firstRecord - 8] << 8) | b[firstRecord - 7]);
        const auto size = (uint32_t) changed.getSize();
        for (size_t t = 0; t < numTables; ++t)
            for (int k = 0; k < 4; ++k)
            {
                b[firstRecord + 16 * t + 8 + (size_t) k] = 0;
                b[firstRecord + 16 * t + 12 + (size_t) k] = (uint8_t) (size >> (24 - 8 * k));
            }
        return changed;
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock data;
    } cases[] = {
        { "no collection tag", withBytes (0, { 'O', 'T', 'T', 'O' }) },
        { "header only", cut (12) },
        { "cut inside the face offsets", cut (14) },
        { "cut inside the table directory", cut (40) },
        { "cut inside the tables", cut (collection.getSize() / 2) },
        { "face offset past the end", withBytes (12, { 0xff, 0xff, 0xff, 0xf0 }) },
        { "a table past the end", withBytes (firstTableOffsetField (collection), { 0xff, 0xff, 0xff, 0x00 }) },
        { "tables repeating the whole file", repeatingTables() },
        { "empty", juce::MemoryBlock() },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (FontFileFace::extractFromCollection (c.data, 0).isEmpty()) << c.what;
}
