#include "editor/ZARNLookAndFeel.h"

#include <cmath>

#include <BinaryData.h>

#include "text/FallbackTypeface.h"
#include "shared/SharedConstants.h"

const char* const customTypefaceData = ZarnBinaryData::GNUTypewriter_ttf;
const int customTypefaceDataSize = ZarnBinaryData::GNUTypewriter_ttfSize;

namespace
{
const juce::String customTypefaceName { "trypewriter" };

// The tip bands of the 672 x 400 window: above the scope (y 0 to 74) and below it (y 274 to 400).
// Anchors at y 174 or above, the upper half of the scope and everything over it, use the top band.
constexpr int topBandHeight = 74;
constexpr int bottomBandY = 274;
constexpr int bottomBandHeight = 126;
constexpr int lastTopBandAnchorY = 174;

// Tips: the framework's bold sans-serif at 13 pixels, lines up to 400 pixels wide.
constexpr float tipFontHeight = 13.0f;
constexpr float tipMaxLineWidth = 400.0f;

juce::Font tipFont()
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), tipFontHeight, juce::Font::bold);
}

// The pieces a paragraph may break after: each ends after a space or a path separator.
juce::StringArray breakablePieces (const juce::String& paragraph)
{
    juce::StringArray pieces;
    juce::String piece;
    for (auto p = paragraph.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        piece += c;
        if (c == ' ' || c == '/' || c == '\\')
        {
            pieces.add (piece);
            piece.clear();
        }
    }
    if (piece.isNotEmpty())
        pieces.add (piece);
    return pieces;
}

// The number of characters from the start of piece that fit on a line after `line`: the longest head
// no wider than maxWidth together with it (at least one character on an empty line).
int fittingHead (const juce::String& line, const juce::String& piece, const juce::Font& font, float maxWidth)
{
    int lo = line.isEmpty() ? 1 : 0, hi = piece.length();
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (font.getStringWidthFloat (line + piece.substring (0, mid)) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Greedy lines no wider than maxWidth, broken after spaces and path separators; a piece wider than a
// whole line fills the line it starts on and goes on, cut between characters, on the next ones.
juce::StringArray wrapParagraph (const juce::String& paragraph, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    if (font.getStringWidthFloat (paragraph) <= maxWidth)
    {
        lines.add (paragraph);
        return lines;
    }

    juce::String line;
    for (auto piece : breakablePieces (paragraph))
    {
        if (font.getStringWidthFloat (line + piece) <= maxWidth)
        {
            line += piece;
            continue;
        }
        if (font.getStringWidthFloat (piece) <= maxWidth)
        {
            lines.add (line.trimEnd());
            line = piece;
            continue;
        }
        for (;;)
        {
            const int head = fittingHead (line, piece, font, maxWidth);
            line += piece.substring (0, head);
            piece = piece.substring (head);
            if (piece.isEmpty())
                break;
            lines.add (line.trimEnd());
            line.clear();
        }
    }
    if (line.isNotEmpty())
        lines.add (line.trimEnd());
    return lines;
}

juce::StringArray wrapText (const juce::StringArray& paragraphs, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    for (const auto& paragraph : paragraphs)
        lines.addArray (wrapParagraph (paragraph, font, maxWidth));
    return lines;
}

// The lines at the narrowest width that needs no more lines than the full width does (balanced lines, as
// the framework's tips have them), and that cuts no piece the full width keeps whole: a word is split only
// when it alone is wider than a full line.
juce::StringArray balancedLines (const juce::StringArray& paragraphs, const juce::Font& font)
{
    auto best = wrapText (paragraphs, font, tipMaxLineWidth);
    float widestWholePiece = 0.0f;
    for (const auto& paragraph : paragraphs)
        for (const auto& piece : breakablePieces (paragraph))
        {
            const float width = font.getStringWidthFloat (piece);
            if (width <= tipMaxLineWidth)
                widestWholePiece = juce::jmax (widestWholePiece, width);
        }
    float lo = juce::jmax (tipMaxLineWidth * 0.5f, widestWholePiece), hi = tipMaxLineWidth;
    while (hi - lo > 4.0f)
    {
        const float mid = (lo + hi) * 0.5f;
        auto lines = wrapText (paragraphs, font, mid);
        if (lines.size() <= best.size())
        {
            best = lines;
            hi = mid;
        }
        else
        {
            lo = mid;
        }
    }
    return best;
}

// True when the paragraphs, at the most 400 pixels a line, cannot fit in `room` pixels of height whatever
// the breaks: a cheap answer for paths of thousands of characters, before any line is broken.
bool surelyTooTall (const juce::StringArray& paragraphs, const juce::Font& font, float room)
{
    int fewestLines = 0;
    for (const auto& paragraph : paragraphs)
        fewestLines += juce::jmax (1, (int) std::ceil (font.getStringWidthFloat (paragraph) / tipMaxLineWidth));
    return (float) fewestLines * font.getHeight() > room;
}

float linesHeight (const juce::StringArray& lines)
{
    return ZARNLookAndFeel::tooltipTextLayout (lines.joinIntoString ("\n"), juce::Colours::black).getHeight();
}

// The middle of a paragraph replaced by an ellipsis, keeping `kept` characters: a third from the start
// and the rest from the end, where a path has its file name.
juce::String elideMiddle (const juce::String& paragraph, int kept)
{
    const int head = kept / 3;
    return paragraph.substring (0, head) + juce::String::charToString ((juce::juce_wchar) 0x2026)
           + paragraph.substring (paragraph.length() - (kept - head));
}
} // namespace

ZARNLookAndFeel::ZARNLookAndFeel()
{
    customTypeface = new FallbackTypeface (
        juce::Typeface::createSystemTypefaceFor (customTypefaceData, (size_t) customTypefaceDataSize));

    // The typeface cache asks the default look-and-feel on a miss, so "trypewriter" fonts anywhere in
    // the process reach the embedded face through this, not through the editor's own setting.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
}

ZARNLookAndFeel::~ZARNLookAndFeel()
{
    customTypeface = nullptr;
}

int ZARNLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&)
{
    return 3;
}

juce::Typeface::Ptr ZARNLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (customTypeface != nullptr && font.getTypefaceName() == customTypefaceName)
        return customTypeface;

    auto face = juce::LookAndFeel::getTypefaceForFont (font);
    // A family the system does not have (every family, on a system with no font at all) comes back as a
    // face that loads no glyph, whose name the framework leaves empty. Such a face asks the framework's
    // fallback font (by default a family named "", which no system has) for every glyph, and that font
    // comes through here: wrapped, it would ask itself through its wrapper, which the framework cannot
    // tell from itself, without end. The embedded face stands in for both, so that text stays readable.
    if (face == nullptr || face->getName().isEmpty())
        return customTypeface;
    if (dynamic_cast<FallbackTypeface*> (face.get()) != nullptr)
        return face;
    return new FallbackTypeface (face);
}

void ZARNLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
}

juce::Font ZARNLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (controlFont.typefaceName, (float) controlFont.height, juce::Font::plain);
}

void ZARNLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // No arrow is drawn, so the text takes the whole box less a 1-pixel border.
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // The longest transposition name ("2 octaves down") needs a squeeze of 0.65 in the bass box; below the
    // framework's default of 0.7 it would be cut to "2 octave...".
    label.setMinimumHorizontalScale (0.6f);
}

void ZARNLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId, false)
                             .withBrightness (knobOutlineBrightness);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId, false)
                          .withBrightness (knobFillBrightness);

    const auto fx = (float) x;
    const auto fy = (float) y;
    const auto fw = (float) width;
    const auto fh = (float) height;

    const auto radius = juce::jmin (fw, fh) * 0.5f;
    const auto lineW = juce::jmin (radius * 0.5f, 8.0f);
    const auto arcRadius = radius - lineW * 0.5f;
    const auto centreX = fw * 0.5f + fx;
    const auto centreY = fh * 0.5f + fy;
    const auto toAngle = (rotaryEndAngle - rotaryStartAngle) * sliderPos + rotaryStartAngle;

    juce::Path outlineArc;
    outlineArc.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (outline);
    g.strokePath (outlineArc, juce::PathStrokeType (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (slider.isEnabled())
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (fill);
        g.strokePath (valueArc, juce::PathStrokeType (juce::jmax (1.0f, lineW * 0.125f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
    }

    const auto thumbW = lineW * 1.2f;
    const auto a = toAngle - 1.5707964f; // the framework's angles start at twelve o'clock, cos/sin at three
    const auto thumbX = std::cos (a) * arcRadius + centreX;
    const auto thumbY = std::sin (a) * arcRadius + centreY;
    g.setColour (slider.findColour (juce::Slider::thumbColourId, false).withBrightness (knobThumbBrightness));
    g.fillEllipse (thumbX - thumbW * 0.5f, thumbY - thumbW * 0.5f, thumbW, thumbW);
}

juce::String ZARNLookAndFeel::fitTooltipText (const juce::String& text, int maxHeight)
{
    const auto font = tipFont();
    auto paragraphs = juce::StringArray::fromLines (text);
    const float room = (float) (maxHeight - 2 * tooltipMarginY);
    auto lines = surelyTooTall (paragraphs, font, room) ? wrapText (paragraphs, font, tipMaxLineWidth)
                                                         : balancedLines (paragraphs, font);
    if (linesHeight (lines) <= room)
        return lines.joinIntoString ("\n");

    // Too tall: shorten the longest paragraph in its middle as little as needed, then the next longest.
    juce::Array<int> shortened;
    while (linesHeight (lines) > room)
    {
        int longest = -1;
        for (int i = 0; i < paragraphs.size(); ++i)
            if (! shortened.contains (i) && (longest < 0 || paragraphs[i].length() > paragraphs[longest].length()))
                longest = i;
        if (longest < 0 || paragraphs[longest].length() < 2)
            break;
        shortened.add (longest);

        const auto original = paragraphs[longest];
        // No band holds more than a thousand characters of this font: longer paragraphs start the search
        // there (a Windows long path has 32,767).
        int lo = 0, hi = juce::jmin (original.length() - 1, 1000); // characters kept
        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;
            paragraphs.set (longest, elideMiddle (original, mid));
            if (linesHeight (wrapText (paragraphs, font, tipMaxLineWidth)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        paragraphs.set (longest, elideMiddle (original, lo));
        lines = wrapText (paragraphs, font, tipMaxLineWidth);
    }

    // More short paragraphs than the band has lines for: the lines that fit, the last one marked.
    while (lines.size() > 1 && linesHeight (lines) > room)
    {
        lines.remove (lines.size() - 1);
        lines.set (lines.size() - 1, lines[lines.size() - 1] + juce::String::charToString ((juce::juce_wchar) 0x2026));
    }
    return lines.joinIntoString ("\n");
}

juce::TextLayout ZARNLookAndFeel::tooltipTextLayout (const juce::String& fittedText, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    // The lines are broken already; the layout only places them.
    s.setWordWrap (juce::AttributedString::none);
    s.setLineSpacing (0.0f);
    s.append (fittedText, tipFont(), colour);

    juce::TextLayout layout;
    layout.createLayout (s, 1.0e6f);
    return layout;
}

juce::Rectangle<int> ZARNLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto topBand = parentArea.withHeight (topBandHeight);
    const auto bottomBand = parentArea.withY (bottomBandY).withHeight (bottomBandHeight);
    auto band = screenPos.y > lastTopBandAnchorY ? bottomBand : topBand;

    // A tip that its band cannot hold whole goes to the other band if that one can, else to the taller
    // band with its longest paragraphs shortened: every line stays inside the box.
    const auto paragraphs = juce::StringArray::fromLines (tipText);
    const auto fitsWhole = [&paragraphs] (const juce::Rectangle<int>& b)
    {
        const auto room = (float) (b.getHeight() - 2 * tooltipMarginY);
        return ! surelyTooTall (paragraphs, tipFont(), room) && linesHeight (balancedLines (paragraphs, tipFont())) <= room;
    };
    if (! fitsWhole (band))
    {
        const auto& other = band == topBand ? bottomBand : topBand;
        const auto& taller = topBand.getHeight() >= bottomBand.getHeight() ? topBand : bottomBand;
        band = fitsWhole (other) ? other : taller;
    }
    const auto fitted = fitTooltipText (tipText, band.getHeight());
    lastTipText = tipText;
    lastFittedTipText = fitted;

    const auto layout = tooltipTextLayout (fitted, juce::Colours::black);
    const auto w = (int) std::ceil (layout.getWidth()) + 2 * tooltipMarginX;
    const auto h = (int) std::ceil (layout.getHeight()) + 2 * tooltipMarginY;

    const auto left = screenPos.x > band.getX() + band.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto top = screenPos.y > band.getY() + band.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;

    // Cut to the band: a tip never covers the scope or the other band.
    return juce::Rectangle<int> (left, top, w, h).constrainedWithin (band);
}

juce::String ZARNLookAndFeel::fittedTooltipText (const juce::String& tipText, int boxHeight) const
{
    return tipText == lastTipText ? lastFittedTipText : fitTooltipText (tipText, boxHeight);
}

void ZARNLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> bounds ((float) width, (float) height);
    constexpr float cornerSize = 5.0f;
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), cornerSize, 1.0f);

    tooltipTextLayout (fittedTooltipText (text, height), findColour (juce::TooltipWindow::textColourId))
        .draw (g, bounds.reduced ((float) tooltipMarginX, (float) tooltipMarginY));
}
