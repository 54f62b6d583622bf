#pragma once

#include <map>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "text/FontconfigLookup.h"

/**
    The system faces that fallback characters come from, shared by every FallbackTypeface of the process.
    A face is loaded the first time a character needs it and kept; the answer for every character is
    cached, and the face found for one character of a 256-character block is tried first for the others.
    Where fontconfig knows the installed fonts (Linux desktops), it names the faces that cover a character,
    and only those are loaded; a character no face covers costs one query. Elsewhere the candidates are a
    short list of common families that together cover most scripts (per platform), then every other
    installed family, in the order the framework lists them.
*/
class SystemFallbackFaces
{
public:
    SystemFallbackFaces();

    /** The slot of a face that has c, or -1 when no installed face has it. */
    int slotFor (juce::juce_wchar c);

    /** The face in a slot (null for a slot never handed out). */
    juce::Typeface::Ptr face (int slot);

    /** The family names tried first, in order, on this platform. */
    static juce::StringArray preferredFamilies();

    /** Slots are numbered in 10 bits of a glyph number. */
    static constexpr int maxSlots = 1023;

private:
    struct LoadedFace
    {
        juce::Typeface::Ptr face;
        juce::Path missingShape;
    };

    bool loadNextCandidate();
    int slotFromFontconfig (juce::juce_wchar c);
    int slotOfFaceFile (const FontconfigLookup::FaceFile& faceFile);

    /** Faces that fontconfig says cover a character, tried in its order until one draws it: fontconfig
        counts characters a face maps to an empty glyph, which the test here does not. */
    static constexpr int coveringFacesTried = 3;

    juce::CriticalSection lock;
    std::vector<LoadedFace> loaded;        // guarded by lock; slots are indexes, never reordered
    juce::StringArray candidates;          // families not loaded yet, in the order to try them
    bool candidatesListed = false;
    std::map<juce::juce_wchar, int> slotForCharacter;
    std::map<int, int> slotForBlock;
    std::unique_ptr<FontconfigLookup> fontconfig;     // made on the first character that needs a system face
    std::map<FontconfigLookup::FaceFile, int> slotForFaceFile; // -1: the file could not be loaded

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemFallbackFaces)
};

/**
    A typeface that draws every character its primary face has from that face, glyph for glyph, and every
    other character from a system face that has it.

    The framework draws a character missing from an embedded face (and from any face on Linux) as the face's
    empty box: it never asks another face. The look-and-feel wraps every typeface it hands out in one of
    these, so every text path of the editor (labels, combo boxes, the scope's title, tooltips, menus) splits
    its text into runs by the primary face's coverage and takes the uncovered runs from a fallback face.

    Glyph numbers of the primary face are passed through unchanged, so text the primary face covers has the
    same glyphs, advances, kerning and edge tables as the primary face alone. A fallback glyph is numbered
    (slot + 1) * 2^21 + its number in the fallback face, slot being the face's place in SystemFallbackFaces.

    Threads: called wherever text is measured or drawn, which includes the OpenGL render thread while it
    paints the scope's labels (holding the framework's message-manager lock). Nothing here waits for the
    message thread; the caches take locks of their own.
*/
class FallbackTypeface : public juce::Typeface
{
public:
    explicit FallbackTypeface (juce::Typeface::Ptr primaryFace);

    /** A stretch of text drawn from one face: face 0 is the primary face, n > 0 fallback slot n - 1, and
        -1 marks characters no installed face has (drawn from the primary face: its empty box). */
    struct Run
    {
        int start;
        int length;
        int face;

        bool operator== (const Run& other) const noexcept
        {
            return start == other.start && length == other.length && face == other.face;
        }
    };

    /** The runs of a text, in order, covering every character once. */
    std::vector<Run> runsOf (const juce::String& text);

    /** Finds (and caches) the faces a text needs in a font, if the font's typeface is a FallbackTypeface.
        The scope calls it on the message thread when its title changes, so that the OpenGL render thread,
        which paints the title, finds the faces loaded already. */
    static void prepareFaces (const juce::Font& font, const juce::String& text);

    /** True when the primary face has a glyph of its own for c. */
    bool primaryHas (juce::juce_wchar c);

    juce::Typeface& getPrimary() const noexcept { return *primary; }

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

    /** True when a face draws c with a glyph of its own rather than its missing-glyph shape (the shape it
        gives U+FFFF, a code point no face maps) or nothing. */
    static bool faceHas (juce::Typeface& face, juce::juce_wchar c, const juce::Path& missingShape);

    /** The shape a face draws for a character it lacks. */
    static juce::Path missingGlyphShape (juce::Typeface& face);

private:
    /** The face that draws c, as Run::face numbers it. */
    int faceFor (juce::juce_wchar c);
    juce::Typeface* faceAt (int face);

    juce::Typeface::Ptr primary;
    juce::Path primaryMissingShape;
    juce::CriticalSection coverageLock;
    std::map<juce::juce_wchar, bool> primaryCoverage; // guarded by coverageLock
    juce::SharedResourcePointer<SystemFallbackFaces> fallbacks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
