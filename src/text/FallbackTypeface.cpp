/*
 * Wraps a primary typeface so that characters it lacks are drawn from system fallback faces. Text
 * is split into runs of consecutive characters that use the same face; each run is shaped by its
 * own face, and each glyph's number is tagged with its face so that outline and edge-table
 * requests can be routed back to that face. The fallback faces are loaded lazily into numbered
 * slots and held in SystemFallbackFaces, which is shared and locked. It maps each character to a
 * slot, trying first the slot that served its block, then fontconfig, and otherwise scanning every
 * installed family in turn. Which face has a character is decided by faceHas, which compares glyph
 * outlines against the face's shape for a missing glyph.
 */
#include "text/FallbackTypeface.h"

#include "text/FontFileFace.h"

namespace
{
// A fallback glyph number: the face's Run::face number above bit 21, its own glyph number below. Glyph
// numbers of the primary face stay below 2^21 (FreeType faces number glyphs by character, at most
// U+10FFFF; Windows faces by 16-bit index).
constexpr int faceShift = 21;
// With a shift of 21 the mask is 0x1FFFFF; for example, glyph 100 of face 2 encodes as (2 << 21) |
// 100 = 4194404.
constexpr int glyphMask = (1 << faceShift) - 1;

int encodeGlyph (int face, int glyph)
{
    // Primary-face glyphs and negative glyph numbers pass through unchanged, so text drawn
    // entirely in the primary face uses the primary face's own glyph numbers.
    return face <= 0 || glyph < 0 ? glyph : (face << faceShift) | (glyph & glyphMask);
}

// Decoding 4194404 gives face 4194404 >> 21 = 2; a negative number always belongs to the primary
// face.
int faceOfGlyph (int glyphNumber) { return glyphNumber < 0 ? 0 : glyphNumber >> faceShift; }
int glyphInFace (int glyphNumber) { return glyphNumber < 0 ? glyphNumber : glyphNumber & glyphMask; }

// Control characters are never drawn (the layout code breaks lines at them): they stay in the primary face.
bool isControl (juce::juce_wchar c) { return c < 0x20 || c == 0x7f; }

// Characters drawn as blank space: a face has one when it gives it an advance. The framework's test
// leaves out the no-break and typographic spaces.
bool isBlank (juce::juce_wchar c)
{
    // The extra code points are the no-break space, the ogham space mark, the range of typographic
    // spaces, the narrow no-break space, the medium mathematical space and the ideographic space.
    return juce::CharacterFunctions::isWhitespace (c) || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
           || c == 0x202f || c == 0x205f || c == 0x3000;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// SystemFallbackFaces

SystemFallbackFaces::SystemFallbackFaces() = default;

// Families are listed in priority order: those that are installed are tried before any other
// installed family.
juce::StringArray SystemFallbackFaces::preferredFamilies()
{
#if JUCE_WINDOWS
    // Windows' own faces: Latin, Greek, Cyrillic and symbols, then Japanese, Chinese, Korean, Indic.
    return { "Segoe UI", "Segoe UI Symbol", "Yu Gothic UI", "Yu Gothic", "Meiryo", "MS Gothic",
             "Microsoft YaHei", "Microsoft JhengHei", "Malgun Gothic", "SimSun", "Nirmala UI", "Arial Unicode MS" };
#else
    return { "DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans", "Noto Sans CJK JP", "Noto Sans CJK SC",
             "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback", "Noto Sans Symbols",
             "Noto Sans Symbols2", "DejaVu Sans Mono" };
#endif
}

bool SystemFallbackFaces::loadNextCandidate()
{
    // Building the candidate list queries every installed family name, so it is done once, on the
    // first call.
    if (! candidatesListed)
    {
        candidatesListed = true;
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const auto& family : preferredFamilies())
            if (installed.contains (family))
                candidates.add (family);
        for (const auto& family : installed)
            candidates.addIfNotAlreadyThere (family);
    }

    // Each call loads at most one face. It returns false only when the candidates are used up or
    // all slots are full; families that fail to load are skipped and dropped from the list.
    while (! candidates.isEmpty() && (int) loaded.size() < maxSlots)
    {
        const auto family = candidates[0];
        candidates.remove (0);
        // Straight from the system, not through the typeface cache: probing many families must not push
        // the editor's own fonts out of it, nor come back through the look-and-feel.
        auto face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain));
        if (face == nullptr)
            continue;
        auto missing = FallbackTypeface::missingGlyphShape (*face);
        loaded.push_back ({ std::move (face), std::move (missing) });
        return true;
    }
    return false;
}

// Each face file gets one lookup, and the result, including -1 for a load that failed or a full
// set of slots, is cached, so a bad file is never loaded twice.
int SystemFallbackFaces::slotOfFaceFile (const FontconfigLookup::FaceFile& faceFile)
{
    if (const auto known = slotForFaceFile.find (faceFile); known != slotForFaceFile.end())
        return known->second;

    int slot = -1;
    if ((int) loaded.size() < maxSlots)
        if (auto face = FontFileFace::load (faceFile.file, faceFile.index))
        {
            auto missing = FallbackTypeface::missingGlyphShape (*face);
            loaded.push_back ({ std::move (face), std::move (missing) });
            slot = (int) loaded.size() - 1;
        }
    slotForFaceFile.emplace (faceFile, slot);
    return slot;
}

int SystemFallbackFaces::slotFromFontconfig (juce::juce_wchar c)
{
    // Fontconfig's answer is treated only as a hint: a face is accepted only if faceHas finds a
    // real glyph for the character in it.
    for (const auto& faceFile : fontconfig->facesCovering (c, coveringFacesTried))
    {
        const int slot = slotOfFaceFile (faceFile);
        if (slot >= 0 && FallbackTypeface::faceHas (*loaded[(size_t) slot].face, c, loaded[(size_t) slot].missingShape))
            return slot;
    }
    return -1;
}

int SystemFallbackFaces::slotFor (juce::juce_wchar c)
{
    // The lock is held for the whole search, including loading faces, so two threads never load
    // the same face twice or grow the vectors at the same time.
    const juce::ScopedLock sl (lock);
    if (const auto known = slotForCharacter.find (c); known != slotForCharacter.end())
        return known->second;

    const auto has = [this, c] (int slot)
    {
        auto& entry = loaded[(size_t) slot];
        return FallbackTypeface::faceHas (*entry.face, c, entry.missingShape);
    };

    int found = -1;
    // Characters are grouped into blocks of 256 code points; for example, U+3042 falls in block
    // 0x30, so once a face covers one such character, its neighbours try that face first.
    const int block = (int) (c >> 8);
    if (const auto usual = slotForBlock.find (block); usual != slotForBlock.end() && has (usual->second))
        found = usual->second;

    if (found < 0)
    {
        if (fontconfig == nullptr)
            fontconfig = std::make_unique<FontconfigLookup>();
        if (fontconfig->isAvailable())
        {
            found = slotFromFontconfig (c);
        }
        else
        {
            // Without fontconfig, faces that are already loaded are checked first, and new
            // candidates are loaded only when none of them has the character.
            for (int slot = 0; found < 0 && slot < (int) loaded.size(); ++slot)
                if (has (slot))
                    found = slot;
            while (found < 0 && loadNextCandidate())
                if (has ((int) loaded.size() - 1))
                    found = (int) loaded.size() - 1;
        }
    }

    if (found >= 0)
        slotForBlock.emplace (block, found);
    // Misses are cached as well, so a character that no face has is not searched for again.
    slotForCharacter[c] = found;
    return found;
}

juce::Typeface::Ptr SystemFallbackFaces::face (int slot)
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (slot, (int) loaded.size()) ? loaded[(size_t) slot].face : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// FallbackTypeface

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      primaryMissingShape (missingGlyphShape (*primary))
{
}

// The face is asked for U+FFFF, a Unicode noncharacter, and whatever outline it returns is
// recorded as that face's shape for a missing glyph. If the face does not return exactly one
// glyph, the path stays empty.
juce::Path FallbackTypeface::missingGlyphShape (juce::Typeface& face)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString ((juce::juce_wchar) 0xffff), glyphs, offsets);
    juce::Path shape;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph (glyphs.getFirst(), shape);
    return shape;
}

bool FallbackTypeface::faceHas (juce::Typeface& face, juce::juce_wchar c, const juce::Path& missingShape)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    // A Windows face measures in UTF-16: a character beyond the first plane that it lacks comes back as two.
    if (glyphs.size() != 1)
        return false;

    // An empty outline counts as present only for a blank character whose advance is positive,
    // because a face draws a space it has as nothing but still moves the pen.
    juce::Path shape;
    face.getOutlineForGlyph (glyphs.getFirst(), shape);
    if (shape.isEmpty())
        return isBlank (c) && offsets.getLast() > 0.0f;
    // When the missing shape is empty, any non-empty outline counts as present.
    return shape != missingShape;
}

bool FallbackTypeface::primaryHas (juce::juce_wchar c)
{
    // Control characters are counted as covered so that they stay in runs of the primary face.
    if (isControl (c))
        return true;

    // The coverage cache is protected by its own lock, separate from the one in the shared
    // fallback list.
    const juce::ScopedLock sl (coverageLock);
    if (const auto known = primaryCoverage.find (c); known != primaryCoverage.end())
        return known->second;
    const bool has = faceHas (*primary, c, primaryMissingShape);
    primaryCoverage.emplace (c, has);
    return has;
}

int FallbackTypeface::faceFor (juce::juce_wchar c)
{
    if (primaryHas (c))
        return 0;
    const int slot = fallbacks->slotFor (c);
    // Returns 0 for the primary face and slot + 1 for a fallback; -1, meaning no face has the
    // character, is later drawn with the primary face.
    return slot >= 0 ? slot + 1 : -1;
}

std::vector<FallbackTypeface::Run> FallbackTypeface::runsOf (const juce::String& text)
{
    std::vector<Run> runs;
    int index = 0;
    // The index counts characters rather than bytes, matching String::substring. For example,
    // "aあb", with あ only in slot 2, gives the runs {0,1,0}, {1,1,3} and {2,1,0}.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const int face = faceFor (p.getAndAdvance());
        if (! runs.empty() && runs.back().face == face)
            ++runs.back().length;
        else
            runs.push_back ({ index, 1, face });
    }
    return runs;
}

void FallbackTypeface::prepareFaces (const juce::Font& font, const juce::String& text)
{
    // The returned runs are discarded: the call only fills the coverage and slot caches before the
    // text is laid out.
    if (auto* fallback = dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get()))
        fallback->runsOf (text);
}

juce::Typeface* FallbackTypeface::faceAt (int face)
{
    if (face > 0)
        if (auto* fallback = fallbacks->face (face - 1).get())
            return fallback; // kept alive by the shared list for as long as this typeface holds it
    return primary.get();
}

// All vertical metrics come from the primary face, so line height never changes with the fallbacks
// in use.
float FallbackTypeface::getAscent() const { return primary->getAscent(); }
float FallbackTypeface::getDescent() const { return primary->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const { return primary->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    const auto runs = runsOf (text);
    // A single run in the primary face, or in no face, takes the primary face's own measurement,
    // kerning included.
    if (runs.size() <= 1 && (runs.empty() || runs.front().face <= 0))
        return primary->getStringWidth (text);

    float width = 0.0f;
    // Each run is measured on its own, so no kerning applies across run boundaries.
    for (const auto& run : runs)
        width += faceAt (run.face)->getStringWidth (text.substring (run.start, run.start + run.length));
    return width;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    const auto runs = runsOf (text);
    // Text the primary face covers takes exactly the primary face's path: same glyphs, same kerning.
    if (runs.size() <= 1 && (runs.empty() || runs.front().face <= 0))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // The offsets hold the start of the first glyph followed by the end of each glyph. For
    // example, "ab" with offsets {0,5,10} followed by "あ" with {0,12} produces {0,5,10,22}.
    xOffsets.add (0.0f);
    float x = 0.0f;
    for (const auto& run : runs)
    {
        auto& face = *faceAt (run.face);
        const auto part = text.substring (run.start, run.start + run.length);
        juce::Array<int> partGlyphs;
        juce::Array<float> partOffsets;
        face.getGlyphPositions (part, partGlyphs, partOffsets);

        // One glyph per character, as the layout code counts them; a face that answers otherwise (a
        // surrogate pair in a Windows face) is asked one character at a time.
        if (partGlyphs.size() != run.length || partOffsets.size() != run.length + 1)
        {
            // In the one-character-at-a-time path, a character that returns no glyph gets glyph 0,
            // and a missing offset counts as zero advance.
            partGlyphs.clearQuick();
            partOffsets.clearQuick();
            partOffsets.add (0.0f);
            for (auto p = part.getCharPointer(); ! p.isEmpty();)
            {
                juce::Array<int> g;
                juce::Array<float> o;
                face.getGlyphPositions (juce::String::charToString (p.getAndAdvance()), g, o);
                partGlyphs.add (g.isEmpty() ? 0 : g.getFirst());
                partOffsets.add (partOffsets.getLast() + (o.isEmpty() ? 0.0f : o.getLast()));
            }
        }

        // A run with face -1 was shaped by the primary face, so its glyphs are not tagged.
        const int partFace = run.face > 0 ? run.face : 0;
        for (int i = 0; i < partGlyphs.size(); ++i)
        {
            glyphs.add (encodeGlyph (partFace, partGlyphs.getUnchecked (i)));
            xOffsets.add (x + partOffsets[i + 1]);
        }
        x += partOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // Decoding the glyph number gives both the face to ask and that face's own glyph number.
    return faceAt (faceOfGlyph (glyphNumber))->getOutlineForGlyph (glyphInFace (glyphNumber), path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    return faceAt (faceOfGlyph (glyphNumber))->getEdgeTableForGlyph (glyphInFace (glyphNumber), transform, fontHeight);
}
