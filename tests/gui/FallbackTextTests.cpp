// Characters the typewriter face lacks come from a system face, in every text of ours; characters it has
// stay exactly as the face draws them; text in any bytes gives one glyph per character. The host tests look
// at the kick's name in the scope's title as a host shows it (zarn_host's real editor window, OpenGL
// content included), with the machine's fonts and with none.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../../tools/host/UniqueTempFolder.h"
#include "GuiTestSupport.h"
#include "text/FallbackTypeface.h"
#include "editor/ZARNLookAndFeel.h"
#include "shared/SharedConstants.h"
#include "shared/Utf8Text.h"

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
// '&', an en dash, Greek, Cyrillic and Japanese: none of them in the typewriter face.
const juce::String kickName = juce::CharPointer_UTF8 ("Kick & Snare \xe2\x80\x93 \xce\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac.wav");

class FallbackTextTest : public testing::Test
{
protected:
    FallbackTextTest() { juce::Typeface::clearTypefaceCache(); }
    ~FallbackTextTest() override { juce::Typeface::clearTypefaceCache(); }

    static juce::Typeface::Ptr rawTypewriter()
    {
        return juce::Typeface::createSystemTypefaceFor (customTypefaceData, (size_t) customTypefaceDataSize);
    }

    ZARNLookAndFeel lf;
};

// The text as a Label draws it (LookAndFeel_V2::drawLabel: the border taken off, fitted text).
juce::GlyphArrangement labelArrangement (const juce::Font& font, const juce::String& text,
                                         juce::Rectangle<int> bounds, juce::Justification justification)
{
    const auto area = juce::BorderSize<int> (1, 5, 1, 5).subtractedFrom (bounds);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), justification,
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), 0.7f);
    return glyphs;
}

// Which pixels of an area are ink, as a set of points.
using InkMask = std::vector<bool>;

InkMask inkOf (const juce::Image& image, juce::Rectangle<int> cell, const std::function<bool (juce::Colour)>& isInk)
{
    InkMask mask ((size_t) (cell.getWidth() * cell.getHeight()));
    for (int y = 0; y < cell.getHeight(); ++y)
        for (int x = 0; x < cell.getWidth(); ++x)
            mask[(size_t) (y * cell.getWidth() + x)] = isInk (image.getPixelAt (cell.getX() + x, cell.getY() + y));
    return mask;
}

// Intersection over union of two masks (1 when both are empty).
float overlap (const InkMask& a, const InkMask& b)
{
    int both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        both += a[i] && b[i] ? 1 : 0;
        either += a[i] || b[i] ? 1 : 0;
    }
    return either == 0 ? 1.0f : (float) both / (float) either;
}

int count (const InkMask& m) { return (int) std::count (m.begin(), m.end(), true); }

bool opaqueInk (juce::Colour c) { return c.getAlpha() > 127; }

/** For every visible character of an arrangement drawn in `picture` (offset by `origin`), how much its ink
    looks like the fallback font's glyph and like the typewriter face's empty box. */
struct CellVerdict
{
    juce::juce_wchar character;
    bool inTypewriter;
    int ink;
    float likeExpected;
    float likeBox;
};

std::vector<CellVerdict> judgeCells (const juce::Image& picture, juce::Point<int> origin,
                                     const std::function<bool (juce::Colour)>& isInk, const juce::Font& fallbackFont,
                                     const juce::Font& rawFont, juce::GlyphArrangement glyphs,
                                     const std::function<bool (juce::Colour)>& isDrawnInk = opaqueInk)
{
    // The text at the arrangement's places as it should look, and with the empty box for every character
    // the typewriter face lacks (neighbours' edges reach into a cell, so whole lines are drawn).
    auto* fallback = dynamic_cast<FallbackTypeface*> (fallbackFont.getTypefacePtr().get());
    jassert (fallback != nullptr);
    const auto width = picture.getWidth() - origin.x, height = picture.getHeight() - origin.y;
    auto expected = zarn_test::renderedImage (width, height), boxes = zarn_test::renderedImage (width, height);
    {
        juce::Graphics e (expected), b (boxes);
        e.setColour (juce::Colours::black);
        b.setColour (juce::Colours::black);
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            const auto c = glyph.getCharacter();
            juce::GlyphArrangement asExpected, asBox;
            asExpected.addLineOfText (fallbackFont, juce::String::charToString (c), glyph.getLeft(), glyph.getBaselineY());
            asBox.addLineOfText (fallback->primaryHas (c) ? fallbackFont : rawFont, juce::String::charToString (c),
                                 glyph.getLeft(), glyph.getBaselineY());
            asExpected.draw (e);
            asBox.draw (b);
        }
    }

    std::vector<CellVerdict> verdicts;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        if (glyph.isWhitespace())
            continue;
        const auto cell = glyph.getBounds().getSmallestIntegerContainer().expanded (1);
        const auto seen = inkOf (picture, cell + origin, isInk);
        verdicts.push_back ({ glyph.getCharacter(), fallback->primaryHas (glyph.getCharacter()), count (seen),
                              overlap (seen, inkOf (expected, cell, isDrawnInk)),
                              overlap (seen, inkOf (boxes, cell, isDrawnInk)) });
    }
    return verdicts;
}

juce::String describe (const CellVerdict& v)
{
    return juce::String::charToString (v.character) + " (U+" + juce::String::toHexString ((int) v.character)
           + "): ink " + juce::String (v.ink) + ", like the glyph " + juce::String (v.likeExpected, 2)
           + ", like the empty box " + juce::String (v.likeBox, 2);
}
} // namespace

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
TEST_F (FallbackTextTest, TheTypewriterFaceKeepsWhatItHasAndASystemFaceDrawsTheRest)
{
    auto face = scopeFont.toFont().getTypefacePtr();
    auto* fallback = dynamic_cast<FallbackTypeface*> (face.get());
    ASSERT_NE (fallback, nullptr) << "typewriter fonts reach the fallback typeface";
    EXPECT_EQ (face->getName(), "GNUTypewriter");

    // The font file itself says which characters the face has.
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);
    FT_Face ftFace = nullptr;
    ASSERT_EQ (FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (customTypefaceData),
                                   customTypefaceDataSize, 0, &ftFace),
               0);

    const juce::SharedResourcePointer<SystemFallbackFaces> faces;
    int missingSeen = 0;
    juce::String text = kickName + " *808* 0123456789 ()[]{}<>~^%$#@!?+=_|;:'\",.-";
    for (juce::juce_wchar c = 0xa0; c <= 0xff; ++c)
        text += c;
    const auto runs = fallback->runsOf (text);
    ASSERT_FALSE (runs.empty());
    EXPECT_EQ (runs.front().start, 0);
    EXPECT_EQ (runs.back().start + runs.back().length, text.length()) << "the runs cover the whole text";

    for (const auto& run : runs)
    {
        for (int i = run.start; i < run.start + run.length; ++i)
        {
            const auto c = text[i];
            const bool inFile = juce::CharacterFunctions::isWhitespace (c) || FT_Get_Char_Index (ftFace, (FT_ULong) c) != 0;
            const auto what = juce::String::charToString (c) + " U+" + juce::String::toHexString ((int) c);
            EXPECT_EQ (fallback->primaryHas (c), inFile) << what;
            if (inFile)
            {
                EXPECT_EQ (run.face, 0) << what << ": drawn from the typewriter face";
                continue;
            }
            ++missingSeen;
            ASSERT_GT (run.face, 0) << what << ": a face on this machine has it";
            auto* system = faces->face (run.face - 1).get();
            ASSERT_NE (system, nullptr);
            EXPECT_TRUE (FallbackTypeface::faceHas (*system, c, FallbackTypeface::missingGlyphShape (*system))) << what;
        }
    }
    EXPECT_EQ (missingSeen, 5 + 34) << "the kick name's '&' and four letters of other scripts, Latin-1's 34 gaps";

    FT_Done_Face (ftFace);
    FT_Done_FreeType (library);
}
#endif

TEST_F (FallbackTextTest, TextTheTypewriterFaceHasIsDrawnExactlyAsTheFaceDrawsIt)
{
    const auto raw = rawTypewriter();
    juce::StringArray texts { "Kick Snare.wav", "*808*  C#1 41.2 Hz", "internal presets", "2 octaves down",
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;-_()[]/\\" };
    for (const auto& preset : internalPresets)
        texts.add (preset.name);

    for (const auto& spec : { captionFont, controlFont, scopeFont, sectionFont })
    {
        const auto wrapped = spec.toFont();
        const auto plain = juce::Font (raw).withHeight ((float) spec.height);
        ASSERT_NE (dynamic_cast<FallbackTypeface*> (wrapped.getTypefacePtr().get()), nullptr);

        for (const auto& text : texts)
        {
            juce::Array<int> glyphsA, glyphsB;
            juce::Array<float> xA, xB;
            wrapped.getGlyphPositions (text, glyphsA, xA);
            plain.getGlyphPositions (text, glyphsB, xB);
            EXPECT_EQ (glyphsA, glyphsB) << text;
            EXPECT_EQ (xA, xB) << text;

            auto a = zarn_test::renderedImage (420, 30), b = zarn_test::renderedImage (420, 30);
            {
                juce::Graphics g (a);
                g.setColour (juce::Colours::white);
                g.setFont (wrapped);
                g.drawText (text, 2, 2, 416, 26, juce::Justification::centredLeft, false);
            }
            {
                juce::Graphics g (b);
                g.setColour (juce::Colours::white);
                g.setFont (plain);
                g.drawText (text, 2, 2, 416, 26, juce::Justification::centredLeft, false);
            }
            int differing = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 420; ++x)
                    differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << text << " at " << spec.height << " px";
        }
    }
}

// The pixel check that the host picture uses, first on pictures drawn here: it must find the empty boxes
// of the typewriter face alone and find none with the fallback.
TEST_F (FallbackTextTest, TheTitleShowsEveryCharacterAndNoEmptyBox)
{
    const juce::Rectangle<int> titleBounds (0, 0, 549, 20);
    const auto wrapped = scopeFont.toFont();
    const auto plain = juce::Font (rawTypewriter()).withHeight ((float) scopeFont.height);
    auto* fallback = dynamic_cast<FallbackTypeface*> (wrapped.getTypefacePtr().get());
    ASSERT_NE (fallback, nullptr);
    int missing = 0;
    for (auto p = kickName.getCharPointer(); ! p.isEmpty();)
        missing += fallback->primaryHas (p.getAndAdvance()) ? 0 : 1;
    EXPECT_GE (missing, 5) << "'&' and four letters of other scripts at least";

    for (const bool withFallback : { true, false })
    {
        const auto& font = withFallback ? wrapped : plain;
        const auto glyphs = labelArrangement (font, kickName, titleBounds, juce::Justification::right);
        auto picture = zarn_test::renderedImage (549, 20);
        {
            juce::Graphics g (picture);
            g.setColour (juce::Colours::black);
            glyphs.draw (g);
        }

        int boxes = 0;
        for (const auto& v : judgeCells (picture, {}, opaqueInk, wrapped, plain, glyphs))
        {
            const bool looksLikeBox = ! v.inTypewriter && v.likeBox > v.likeExpected;
            boxes += looksLikeBox ? 1 : 0;
            if (withFallback)
            {
                EXPECT_GE (v.ink, 3) << describe (v);
                EXPECT_GE (v.likeExpected, 0.9f) << describe (v);
                EXPECT_FALSE (looksLikeBox) << describe (v);
            }
        }
        if (withFallback)
            EXPECT_EQ (boxes, 0);
        else
            EXPECT_EQ (boxes, missing) << "the typewriter face alone draws an empty box for each character it lacks";
    }
}

//==============================================================================
namespace
{
/** A String holding the bytes exactly as given up to the first zero byte, as the framework's unchecked
    conversion from a char pointer leaves them (without that conversion's overflow: it sizes the buffer by
    the characters it decodes, then copies every byte). */
juce::String unchecked (const std::string& bytes)
{
    juce::String text;
    text.preallocateBytes (bytes.size() + 1);
    auto* d = text.getCharPointer().getAddress();
    std::memcpy (d, bytes.c_str(), bytes.size() + 1);
    return text;
}

/** The steps of the walk the framework's layout takes over a text. */
int walkLength (const juce::String& text)
{
    int n = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); p.getAndAdvance())
        ++n;
    return n;
}
} // namespace

// Names in any bytes: the glyphs the fallback typeface gives for a text are exactly the characters the
// framework's layout walks over, which counts on that (it reads one character per glyph), whether the text
// is ill-formed UTF-8 as an unchecked conversion leaves it or the checked text utf8ToText makes of it.
// The checked texts are then drawn; the picture stays in the test's working folder (byte-strings.png).
TEST_F (FallbackTextTest, AnyBytesGiveOneGlyphPerCharacterAndDraw)
{
    const std::string sun = "\xe6\x97\xa5";
    const auto repeated = [] (const std::string& piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    };
    std::vector<std::pair<juce::String, std::string>> cases {
        { "Latin-1 names", "C\xe0ssa Gr\xe4n\xe9 \xa9 808 \xb0 \xff\xfe.wav" },
        { "stray lead bytes", "a\xc3 b\xe6\x97 c\xf0\x9f\x98 d\xe0" },
        { "overlong forms", "k\xc0\xaf.wav \xe0\x80\xaf \xf0\x80\x80\xaf \xc1\xbf" },
        { "encoded surrogates", "\xed\xa0\x80\xed\xbf\xbf x \xed\xa0\xbd\xed\xb8\x80" },
        { "past U+10FFFF", "\xf4\x90\x80\x80 \xf5\x80\x80\x80 \xf7\xbf\xbf\xbf \xf8\x88\x80\x80\x80 \xfe\xff" },
        { "lone continuation bytes", "\x80" "a\xbf\xbf" + sun + "\xa5\x97" },
        { "a lead byte before a sequence", repeated ("\xe0" + sun, 50) },
        { "255 bytes, Latin-1", std::string (255, '\xe9') },
        { "255 bytes, Japanese", repeated (sun, 85) },
        { "255 bytes, a truncated letter last", repeated (sun, 84) + "\xe6\x97\x20" },
        { "255 bytes, lead bytes", repeated ("\xf0", 255) },
    };
    std::mt19937 random (20261213);
    for (int n = 0; n < 20000; ++n)
    {
        std::string bytes (std::uniform_int_distribution<size_t> (0, 255) (random), '\0');
        for (auto& b : bytes)
            b = (char) std::uniform_int_distribution<int> (0, 255) (random);
        cases.push_back ({ "random " + juce::String (n), bytes });
    }

    const auto font = scopeFont.toFont();
    ASSERT_NE (dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get()), nullptr);
    const auto glyphCount = [&font] (const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, glyphs, offsets);
        EXPECT_EQ (offsets.size(), glyphs.size() + 1);
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText (font, text, 0.0f, 20.0f);
        EXPECT_EQ (arrangement.getNumGlyphs(), glyphs.size());
        return glyphs.size();
    };

    auto picture = zarn_test::renderedImage (800, 16 * 52);
    juce::Graphics g (picture);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    int uncheckedWrong = 0, checkedWrong = 0, illFormed = 0, line = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& [what, bytes] = cases[i];
        const auto raw = unchecked (bytes);
        const auto text = utf8ToText (bytes.data(), bytes.size());
        illFormed += isValidUtf8 (bytes.data(), bytes.size()) ? 0 : 1;
        uncheckedWrong += glyphCount (raw) == walkLength (raw) ? 0 : 1;
        checkedWrong += glyphCount (text) == text.length() && text.length() == walkLength (text) ? 0 : 1;
        EXPECT_GE (font.getStringWidthFloat (text), 0.0f);

        // Every named case and every 500th random one into the picture.
        if (i < 11 || i % 500 == 0)
        {
            g.drawText (what + ": " + text, 4, 16 * line++, 792, 16, juce::Justification::centredLeft, true);
            EXPECT_TRUE (picture.isValid());
        }
    }
    std::cout << cases.size() << " byte strings, " << illFormed << " ill-formed; glyph count not the character count: "
              << uncheckedWrong << " unchecked, " << checkedWrong << " checked" << std::endl;
    EXPECT_EQ (uncheckedWrong, 0);
    EXPECT_EQ (checkedWrong, 0);
    EXPECT_GT (illFormed, 19000) << "random bytes are rarely UTF-8";

    int ink = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            ink += picture.getPixelAt (x, y).getAlpha() > 127 ? 1 : 0;
    EXPECT_GT (ink, 50 * line) << "every line drawn";
    juce::PNGImageFormat png;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile ("byte-strings.png");
    out.deleteFile();
    juce::FileOutputStream stream (out);
    EXPECT_TRUE (stream.openedOk() && png.writeImageToStream (picture, stream));
}

//==============================================================================
namespace
{
juce::MemoryBlock hostStateWithKick (const juce::String& kickPath)
{
    // What a VST3 host keeps: the framework's binary XML block around <VST3PluginState><IComponent>, whose
    // text is the plug-in's own state block in the framework's base64 form. Parameters left out take their
    // defaults.
    juce::XmlElement settings ("ZARNSettings");
    settings.setAttribute ("kickFileName", kickPath);
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (settings, component);

    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (host, hostState);
    return hostState;
}

} // namespace

// The kick file is a built-in kick copied under the name; the state names it as a host would restore it.
// Screenshots stay in the test's working folder: kick-name-check.png (scale 1) and kick-name-check-1.5.png.
TEST_F (FallbackTextTest, TheEditorInTheHostShowsAKickNameInAnyScript)
{
    const auto folder = zarnhost::claimTempFolder ("zarn-kick-name-");
    ASSERT_TRUE (folder.isDirectory());
    const struct Cleanup { juce::File f; ~Cleanup() { f.deleteRecursively(); } } cleanup { folder };
    const auto kick = folder.getChildFile (kickName);
    ASSERT_TRUE (kick.replaceWithData (kickSampleEntries[0].wavData, (size_t) kickSampleEntries[0].size));
    const auto state = folder.getChildFile ("kick-name.state");
    const auto block = hostStateWithKick (kick.getFullPathName());
    ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto larger = zarn_test::editorScreenshotFromHost (1.5f, here.getChildFile ("kick-name-check-1.5.png"), { "--state", state.getFullPathName() });
    ASSERT_TRUE (larger.isValid());
    EXPECT_EQ (larger.getWidth(), 1008);

    const auto shot = zarn_test::editorScreenshotFromHost (1.0f, here.getChildFile ("kick-name-check.png"), { "--state", state.getFullPathName() });
    ASSERT_TRUE (shot.isValid());
    ASSERT_EQ (shot.getWidth(), 672);

    // The title label sits at the top of the scope (16, 74), 549 x 20, right-justified, theme at 0.65
    // over the dark scope: its ink is the pixels whose blue is well above the scope's.
    const juce::Point<int> scopeOrigin (16, 74);
    const auto isInk = [] (juce::Colour c) { return c.getBlue() > 0x70; };
    const auto wrapped = scopeFont.toFont();
    const auto plain = juce::Font (rawTypewriter()).withHeight ((float) scopeFont.height);
    const auto glyphs = labelArrangement (wrapped, kickName, { 0, 0, 549, 20 }, juce::Justification::right);

    const auto verdicts = judgeCells (shot, scopeOrigin, isInk, wrapped, plain, glyphs);
    EXPECT_EQ ((int) verdicts.size(), kickName.removeCharacters (" ").length());
    for (const auto& v : verdicts)
    {
        EXPECT_GE (v.ink, 3) << describe (v);
        EXPECT_GE (v.likeExpected, 0.6f) << describe (v);
        if (! v.inTypewriter)
        {
            EXPECT_GT (v.likeExpected, v.likeBox + 0.2f) << describe (v);
        }
    }
}

#if JUCE_LINUX || JUCE_BSD
// A system with no font at all: the framework's font path is an empty folder, fontconfig reads a
// configuration with no font folder, and the home and XDG folders are empty. The editor opens with what the
// embedded face draws: outside the scope (whose picture moves) it is the golden picture, whose every text is
// the typewriter face's, and the title shows the kick's name with the face's empty box for each character
// it lacks. (The framework's font list resolved every family to a face without glyphs, whose requests for a
// fallback came back to it: the host died of a stack overflow.)
TEST_F (FallbackTextTest, TheEditorOpensOnASystemWithNoFont)
{
    const auto folder = zarnhost::claimTempFolder ("zarn-no-font-");
    ASSERT_TRUE (folder.isDirectory());
    const struct Cleanup { juce::File f; ~Cleanup() { f.deleteRecursively(); } } cleanup { folder };
    const auto fonts = folder.getChildFile ("fonts"), home = folder.getChildFile ("home");
    ASSERT_TRUE (fonts.createDirectory() && home.createDirectory());
    const auto fontsConf = folder.getChildFile ("fonts.conf");
    ASSERT_TRUE (fontsConf.replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                            "<fontconfig></fontconfig>\n"));
    const auto kick = folder.getChildFile (kickName);
    ASSERT_TRUE (kick.replaceWithData (kickSampleEntries[0].wavData, (size_t) kickSampleEntries[0].size));
    const auto state = folder.getChildFile ("kick-name.state");
    const auto block = hostStateWithKick (kick.getFullPathName());
    ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));

    const juce::StringArray noFont { "JUCE_FONT_PATH=" + fonts.getFullPathName(),
                                     "FONTCONFIG_FILE=" + fontsConf.getFullPathName(),
                                     "HOME=" + home.getFullPathName(),
                                     "XDG_DATA_HOME=" + home.getFullPathName(),
                                     "XDG_CONFIG_HOME=" + home.getFullPathName(),
                                     "XDG_CACHE_HOME=" + home.getFullPathName(),
                                     "XDG_DATA_DIRS=" + fonts.getFullPathName() };
    const auto shot = zarn_test::editorScreenshotFromHost (
        1.0f, juce::File::getCurrentWorkingDirectory().getChildFile ("no-font-check.png"),
        { "--state", state.getFullPathName(), "--seconds", "4" }, noFont);
    ASSERT_TRUE (shot.isValid()) << "the host drew the editor and wrote its screenshot";
    ASSERT_EQ (shot.getBounds(), juce::Rectangle<int> (0, 0, 672, 400));

    const auto golden = juce::ImageFileFormat::loadFrom (
        juce::File (ZARN_TEST_DATA_DIR).getChildFile ("editor/editor-golden.png"));
    ASSERT_EQ (golden.getBounds(), shot.getBounds());
    int compared = 0;
    const int differing = zarn_test::pixelsDifferingOutsideScope (shot, golden, compared);
    EXPECT_LT (differing, compared / 100) << differing << " of " << compared << " pixels differ from the golden picture";

    // The title as the typewriter face alone lays it out and draws it; its thin empty boxes count as ink
    // where they are drawn at all.
    const auto isInk = [] (juce::Colour c) { return c.getBlue() > 0x70; };
    const auto wrapped = scopeFont.toFont();
    const auto plain = juce::Font (rawTypewriter()).withHeight ((float) scopeFont.height);
    const auto glyphs = labelArrangement (plain, kickName, { 0, 0, 549, 20 }, juce::Justification::right);
    const auto verdicts = judgeCells (shot, { 16, 74 }, isInk, wrapped, plain, glyphs,
                                      [] (juce::Colour c) { return c.getAlpha() > 40; });
    EXPECT_EQ ((int) verdicts.size(), kickName.removeCharacters (" ").length());
    for (const auto& v : verdicts)
    {
        EXPECT_GE (v.ink, 3) << describe (v);
        if (v.inTypewriter)
            EXPECT_GE (v.likeBox, 0.6f) << describe (v) << ": the typewriter face's glyph";
        else
            EXPECT_GT (v.likeBox, v.likeExpected + 0.2f) << describe (v) << ": the empty box, as no face has it";
    }
}
#endif
