#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "editor/ZarnAudioProcessorEditor.h"
#include "shared/SharedConstants.h"

namespace
{
struct ProbedTooltipWindow : juce_customized::TooltipWindow
{
    using TooltipWindow::shownTip;
};

// A 672 x 400 top-level window holding one knob and the tooltip window, painted like the editor.
class KnobWindow : public juce::Component
{
public:
    explicit KnobWindow (ZARNLookAndFeel& zarnLookAndFeel) : lf (zarnLookAndFeel)
    {
        setLookAndFeel (&lf);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.7, juce::dontSendNotification);
        knob.setTooltip ("Kick decay time.");
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, themeColour);
        knob.setColour (juce::Slider::rotarySliderFillColourId, kickColour);
        knob.setColour (juce::Slider::thumbColourId, themeColour);
        knob.tooltipWindow = &tipWindow;
        knob.setBounds (370, 22, 30, 30);
        addAndMakeVisible (knob);
        addAndMakeVisible (tipWindow);
        setSize (672, 400);
    }

    ~KnobWindow() override
    {
        knob.tooltipWindow = nullptr;
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        lf.knobOutlineBrightness = 0.2336f;
        lf.knobFillBrightness = 1.0f;
        lf.knobThumbBrightness = 0.8f;
        g.fillAll (themeColour.withMultipliedBrightness (0.49f));
    }

    ZARNLookAndFeel& lf;
    ZarnAudioProcessorEditor::CheckedSlider knob;
    ProbedTooltipWindow tipWindow;
};

bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return false;
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0;
}

// The pointer rests on the knob of a real top-level window until its tip shows; then the screen is taken
// into `shotName` in the test's working folder.
struct ShownTip
{
    juce::Rectangle<int> bounds;   // in the window
    juce::uint32 delayMs = 0;      // from the pointer's arrival to the tip
    juce::String text;             // the tip shown
    juce::Image screen;
};

ShownTip showTipOverTheKnob (KnobWindow& window, juce::Point<int> windowPos, const juce::String& shotName)
{
    ShownTip shown;
    window.setTopLeftPosition (windowPos);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    EXPECT_TRUE (zarn_test::pumpUntil ([&] { return window.isShowing(); }, 5000));

    // Without a window manager nothing gives focus: take it, or the process never counts as foreground.
    window.toFront (true);
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_int) window.getPeer()->getNativeHandle());
    runTool ({ "xdotool", "windowfocus", windowId });
    EXPECT_TRUE (zarn_test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    // The tip window joined visible and empty, like the editor's: its first poll hid it and opened the
    // 500 ms grace period. Let that pass so that the pointer's arrival waits for the full delay.
    EXPECT_TRUE (zarn_test::pumpUntil ([&] { return ! window.tipWindow.isVisible(); }, 2000));
    zarn_test::pumpMessages (700);

    const auto pointer = windowPos + window.knob.getBounds().getCentre();
    EXPECT_TRUE (runTool ({ "xdotool", "mousemove", juce::String (pointer.x), juce::String (pointer.y) }));

    const auto start = juce::Time::getMillisecondCounter();
    if (! zarn_test::pumpUntil ([&] { return window.tipWindow.isVisible(); }, 6000))
    {
        ADD_FAILURE() << "no tip appeared";
        return shown;
    }
    shown.delayMs = juce::Time::getMillisecondCounter() - start;
    shown.bounds = window.tipWindow.getBounds();

    // Let the window paint, then look at the screen.
    zarn_test::pumpMessages (2000 - (int) juce::jmin (shown.delayMs, 2000u) + 300);
    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile (shotName);
    EXPECT_TRUE (runTool ({ "import", "-window", "root", shot.getFullPathName() })) << "ImageMagick's import failed";
    shown.screen = juce::ImageFileFormat::loadFrom (shot);
    shown.text = window.tipWindow.shownTip;

    // The framework keeps the pointer's last place until it sees a move: let it see this one, or the
    // next window placed here would find the pointer on its knob at once.
    runTool ({ "xdotool", "mousemove", "0", "0" });
    zarn_test::pumpMessages (300);
    return shown;
}

constexpr juce::uint32 tipBackground = 0xff0c2b3c; // theme at 0.2336
constexpr juce::uint32 tipText = 0xff268bbf;       // theme at 0.75

void useTipColours (ZARNLookAndFeel& lf)
{
    lf.setColour (juce::TooltipWindow::textColourId, themeColour.withBrightness (0.75f));
    lf.setColour (juce::TooltipWindow::backgroundColourId, themeColour.withBrightness (0.2336f));
}
} // namespace

// The whole road on a real display: the pointer rests on the knob, the 123 ms poll notices it, the tip
// appears after the delay in the tooltip colours, where the look-and-feel places it. The screenshot is
// kept in the test's working folder (tooltip-check.png).
TEST (RealWindow, TipAppearsOverTheKnobUnderThePointer)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    ZARNLookAndFeel lf;
    useTipColours (lf);
    const juce::Point<int> windowPos (100, 100);
    KnobWindow window (lf);
    const auto shown = showTipOverTheKnob (window, windowPos, "tooltip-check.png");
    ASSERT_TRUE (shown.screen.isValid());

    EXPECT_GE (shown.delayMs, 1700u) << "shown only after the rest delay";
    EXPECT_LE (shown.delayMs, 4000u) << "a loaded machine may deliver the polls late, but not this late";

    EXPECT_EQ (shown.text, "Kick decay time.");
    EXPECT_EQ (shown.bounds, lf.getTooltipBounds ("Kick decay time.", window.knob.getBounds().getCentre(),
                                                  window.getLocalBounds()));

    const auto& screen = shown.screen;
    const auto onScreen = shown.bounds + windowPos;
    int background = 0, text = 0;
    for (int y = onScreen.getY() + 2; y < onScreen.getBottom() - 2; ++y)
        for (int x = onScreen.getX() + 2; x < onScreen.getRight() - 2; ++x)
        {
            const auto c = screen.getPixelAt (x, y).getARGB();
            background += c == tipBackground ? 1 : 0;
            text += c == tipText ? 1 : 0;
        }
    const auto inner = (onScreen.getWidth() - 4) * (onScreen.getHeight() - 4);
    EXPECT_GT (background, inner / 2) << "tip background: theme at 0.2336";
    EXPECT_GT (text, 10) << "tip text: theme at 0.75";
    // Outside the tip the window's own panel colour shows.
    EXPECT_EQ (screen.getPixelAt (windowPos.x + 5, windowPos.y + 395).getARGB(), 0xff113f57u);
}

// The kick's tip with the longest path Linux lets a user drop (4095 bytes, folders and a file name in other
// scripts): the tip is shortened in the path's middle to fit the band it goes to, and on the screen every
// line shows inside the box, none cut by its edge. The screenshot is tooltip-path-check.png.
TEST (RealWindow, ALongPathTipShowsEveryLineInsideItsBox)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    const juce::String folder = juce::CharPointer_UTF8 ("Sample Pack \xce\xa9 \xe6\x97\xa5\xe6\x9c\xac/");
    const juce::String file = juce::CharPointer_UTF8 ("Kick & Snare \xe2\x80\x93 \xce\xa9 \xd0\x96 \xe6\x97\xa5\xe6\x9c\xac.wav");
    juce::String path = "/home/producer/";
    while ((path + folder + file).getNumBytesAsUTF8() <= 4095)
        path << folder;
    while ((path + "x" + file).getNumBytesAsUTF8() <= 4095)
        path << "x";
    path << file;
    ASSERT_EQ (path.getNumBytesAsUTF8(), 4095u);
    const auto tip = "Kick = " + path + "\n\nRoot note = C1 +3 ct";

    ZARNLookAndFeel lf;
    useTipColours (lf);
    const juce::Point<int> windowPos (140, 120);
    KnobWindow window (lf);
    window.knob.setTooltip (tip);
    const auto shown = showTipOverTheKnob (window, windowPos, "tooltip-path-check.png");
    ASSERT_TRUE (shown.screen.isValid());
    EXPECT_EQ (shown.text, tip);

    // Where the lines should be: the fitted text's layout, vertically centred inside the border.
    const auto fitted = lf.fittedTooltipText (tip, shown.bounds.getHeight());
    EXPECT_TRUE (fitted.endsWith (file + "\n\nRoot note = C1 +3 ct")) << fitted;
    const auto layout = ZARNLookAndFeel::tooltipTextLayout (fitted, juce::Colours::white);
    ASSERT_GE (layout.getNumLines(), 4);
    ASSERT_LE (layout.getHeight(), (float) (shown.bounds.getHeight() - 2 * ZARNLookAndFeel::tooltipMarginY));

    const auto& screen = shown.screen;
    const auto onScreen = shown.bounds + windowPos;
    const auto inkInRows = [&] (int top, int bottom)
    {
        int ink = 0;
        for (int y = juce::jmax (onScreen.getY(), top); y < juce::jmin (onScreen.getBottom(), bottom); ++y)
            for (int x = onScreen.getX(); x < onScreen.getRight(); ++x)
                ink += screen.getPixelAt (x, y).getARGB() == tipText ? 1 : 0;
        return ink;
    };
    // No text touches the box's edge rows: a line cut by the edge would.
    EXPECT_EQ (inkInRows (onScreen.getY(), onScreen.getY() + 2), 0);
    EXPECT_EQ (inkInRows (onScreen.getBottom() - 2, onScreen.getBottom()), 0);
    // Every line that has text shows ink in its own rows.
    const float top = (float) onScreen.getY() + (float) ZARNLookAndFeel::tooltipMarginY
                      + ((float) (onScreen.getHeight() - 2 * ZARNLookAndFeel::tooltipMarginY) - layout.getHeight()) * 0.5f;
    int linesWithText = 0;
    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto& line = layout.getLine (i);
        if (fitted.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trim().isEmpty())
            continue;
        ++linesWithText;
        const auto rows = line.getLineBounds();
        EXPECT_GT (inkInRows ((int) (top + rows.getY()) + 2, (int) (top + rows.getBottom()) - 2), 10) << "line " << i;
    }
    EXPECT_GE (linesWithText, 3);
}
